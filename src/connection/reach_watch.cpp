/*
 * Runs the checks on one background thread that waits on a condition variable, then calls the
 * probe with the mutex released. Setting the period, following a target and asking for a check
 * only change shared fields under the mutex and wake the thread, so they never wait for a probe. A
 * result is reported only if the target is still the one checked.
 */
#include "connection/reach_watch.hpp"

#include <algorithm>

namespace kvq::connection {

ReachWatch::ReachWatch(Probe probe, Report report, std::chrono::milliseconds period,
                       std::chrono::milliseconds first_retry)
    : probe_(std::move(probe)),
      report_(std::move(report)),
      first_retry_(first_retry),
      period_(period) {
    // Started in the body, once every member that run() reads has been initialised.
    thread_ = std::thread([this] { run(); });
}

ReachWatch::~ReachWatch() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    // Waits for a probe or report under way, so neither callback may destroy the watch.
    thread_.join();
}

void ReachWatch::set_period(std::chrono::milliseconds period) {
    {
        std::lock_guard lock(mutex_);
        period_ = period;
        next_due_ = std::chrono::steady_clock::now() + period;
    }
    wake_.notify_all();
}

void ReachWatch::follow(std::optional<ReachTarget> target) {
    {
        std::lock_guard lock(mutex_);
        if (target_ == target)
            return;
        target_ = target;
        due_now_ = target.has_value();
        retry_ = {};
    }
    wake_.notify_all();
}

void ReachWatch::check_now() {
    {
        std::lock_guard lock(mutex_);
        if (!target_)
            return;
        due_now_ = true;
        retry_ = first_retry_;
    }
    wake_.notify_all();
}

void ReachWatch::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || target_; });
        if (quit_)
            return;
        if (!due_now_) {
            wake_.wait_until(lock, next_due_, [this] { return quit_ || due_now_ || !target_; });
            if (quit_)
                return;
            if (!target_ || (!due_now_ && std::chrono::steady_clock::now() < next_due_))
                continue;  // the core went, or the period changed under the wait
        }
        // Cleared before the probe runs, so that a request made during it sets the flag again and
        // is served next.
        due_now_ = false;
        const ReachTarget checked = *target_;
        lock.unlock();
        const ReachResult result = probe_(checked);
        lock.lock();
        next_due_ = std::chrono::steady_clock::now() + pause_after(result.reachable);
        if (target_ != checked)
            continue;  // a stop or a new start came meanwhile: the result is stale
        lock.unlock();
        report_(checked, result);
        lock.lock();
    }
}

std::chrono::milliseconds ReachWatch::pause_after(bool reachable) {
    if (due_now_)
        return period_;  // the next check runs at once anyway, at the pace a new request set
    if (reachable || retry_ == std::chrono::milliseconds::zero()) {
        retry_ = {};
        return period_;
    }
    // With a first retry of 2 s and a period of 60 s, failures pause 2, 4, 8, 16 and 32 s, then
    // min(64, 60) = 60 s, which resets retry_ to zero.
    const auto pause = std::min(retry_, period_);
    retry_ = pause < period_ ? 2 * retry_ : std::chrono::milliseconds::zero();
    return pause;
}

}  // namespace kvq::connection
