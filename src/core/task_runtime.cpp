/*
 * Runs each task on a detached thread and counts those unfinished, so that a caller can wait for
 * the count to reach zero.
 */
#include "core/task_runtime.hpp"

#include <thread>

namespace kvq {

void TaskRuntime::spawn(std::function<void()> task) {
    {
        // Counted before the thread exists, so a wait_idle right after spawn cannot miss the task.
        std::lock_guard lock(mutex_);
        ++running_;
    }
    std::thread([this, task = std::move(task)] {
        task();
        std::lock_guard lock(mutex_);
        if (--running_ == 0)
            idle_.notify_all();
    }).detach();
}

void TaskRuntime::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

std::size_t TaskRuntime::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

TaskRuntime& TaskRuntime::shared() {
    static TaskRuntime* instance = new TaskRuntime();  // outlives detached tasks at exit
    return *instance;
}

}  // namespace kvq
