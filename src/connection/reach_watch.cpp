/*
 * Runs the end-to-end check on the worker's thread, one step at a time. The public calls only
 * change the shared fields under mutex_, then wake the worker, whose next step reads them. That
 * step either tells how long to sleep or probes with the lock released and reports the result.
 */
#include "connection/reach_watch.hpp"

#include <algorithm>

namespace kvq::connection {

ReachWatch::ReachWatch(Probe probe, Report report, std::chrono::milliseconds period,
                       std::chrono::milliseconds first_retry,
                       std::chrono::milliseconds confirm_pause)
    : probe_(std::move(probe)),
      report_(std::move(report)),
      first_retry_(first_retry),
      confirm_pause_(confirm_pause),
      period_(period),
      worker_("The connection check", {PeriodicWorker::kUntilWoken, first_retry},
              [this] { return step(); }) {}

void ReachWatch::set_period(std::chrono::milliseconds period) {
    {
        std::lock_guard lock(mutex_);
        period_ = period;
        next_due_ = std::chrono::steady_clock::now() + period;
    }
    worker_.wake();
}

void ReachWatch::follow(std::optional<ReachTarget> target) {
    {
        std::lock_guard lock(mutex_);
        // Following the same target again must leave its retry pace and due time alone.
        if (target_ == target)
            return;
        target_ = target;
        due_now_ = target.has_value();
        retry_ = {};
        failed_last_ = false;
    }
    worker_.wake();
}

void ReachWatch::check_now() {
    {
        std::lock_guard lock(mutex_);
        if (!target_)
            return;
        due_now_ = true;
        retry_ = first_retry_;
    }
    worker_.wake();
}

PeriodicWorker::Pause ReachWatch::step() {
    std::unique_lock lock(mutex_);
    if (!target_)
        return PeriodicWorker::kUntilWoken;
    const auto now = std::chrono::steady_clock::now();
    // Rounded up: a remainder cut to zero would make the worker spin until next_due_.
    if (!due_now_ && now < next_due_)
        return std::chrono::ceil<PeriodicWorker::Pause>(next_due_ - now);
    // Cleared before the probe, so that a request made while it runs stays set for the next step.
    due_now_ = false;
    const ReachTarget checked = *target_;
    lock.unlock();
    const ReachResult result = probe_(checked);
    lock.lock();
    next_due_ = std::chrono::steady_clock::now() + pause_after(result.reachable);
    if (target_ != checked)
        return PeriodicWorker::Pause::zero();  // a stop or a new start came meanwhile: stale
    // The report runs unlocked, since a callback calling follow or check_now would otherwise
    // deadlock on mutex_.
    lock.unlock();
    report_(checked, result);
    return PeriodicWorker::Pause::zero();  // the next step works out the pause
}

std::chrono::milliseconds ReachWatch::pause_after(bool reachable) {
    const bool first_failure = !reachable && !failed_last_;
    failed_last_ = !reachable;
    if (due_now_)
        return period_;  // the next check runs at once anyway, at the pace a new request set
    if (reachable || retry_ == std::chrono::milliseconds::zero()) {
        retry_ = {};
        return first_failure ? std::min(confirm_pause_, period_) : period_;
    }
    // With a 2 s first retry and a 60 s period, failures wait 2, 4, 8, 16, 32, then 60 s; zero
    // then ends the doubling.
    const auto pause = std::min(retry_, period_);
    retry_ = pause < period_ ? 2 * retry_ : std::chrono::milliseconds::zero();
    return pause;
}

}  // namespace kvq::connection
