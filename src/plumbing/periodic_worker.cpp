#include "plumbing/periodic_worker.hpp"

#include "plumbing/jobs.hpp"

namespace kvq {

PeriodicWorker::PeriodicWorker(std::string name, Pauses pauses, Step step)
    : name_(std::move(name)), after_failure_(pauses.after_failure), step_(std::move(step)) {
    thread_ = std::thread([this, first = pauses.first] { run(first); });
}

PeriodicWorker::~PeriodicWorker() {
    stop();
}

void PeriodicWorker::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

void PeriodicWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool PeriodicWorker::wait(std::unique_lock<std::mutex>& lock, Pause pause) {
    const auto woken_or_stopping = [this] { return woken_ || stopping_; };
    if (pause == kUntilWoken)
        wake_.wait(lock, woken_or_stopping);
    else
        wake_.wait_for(lock, pause, woken_or_stopping);
    return !stopping_;
}

void PeriodicWorker::run(Pause pause) {
    std::unique_lock lock(mutex_);
    while (wait(lock, pause)) {
        woken_ = false;  // before the step: a wake while it runs brings the next one at once
        lock.unlock();
        Pause next = after_failure_;
        run_logged(name_, [this, &next] { next = step_(); });
        lock.lock();
        pause = next;
    }
}

}  // namespace kvq
