#include "plumbing/task_runtime.hpp"

#include <system_error>

#include "plumbing/jobs.hpp"

namespace kvq {

TaskRuntime::~TaskRuntime() {
    wait_idle();
}

bool TaskRuntime::spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    join_finished_locked();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    try {
        thread = std::thread([this, finished, task = std::move(task)] {
            run_logged("A task", task);
            std::lock_guard done_lock(mutex_);
            finished->store(true);
            if (--running_ == 0)
                idle_.notify_all();
        });
    } catch (const std::system_error&) {
        return false;  // e.g. a process or memory limit; the task never runs
    }
    ++running_;  // the thread cannot finish before this: it needs the lock first
    workers_.push_back({std::move(thread), std::move(finished)});
    return true;
}

// Threads of finished tasks are joined lazily, at the next spawn or wait.
void TaskRuntime::join_finished_locked() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void TaskRuntime::wait_idle() {
    std::list<Worker> ending;
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return running_ == 0; });
        ending.swap(workers_);
    }
    for (Worker& worker : ending)
        worker.thread.join();
}

std::size_t TaskRuntime::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

TaskRuntime& TaskRuntime::shared() {
    static TaskRuntime* instance = new TaskRuntime();  // tasks may still run while statics die
    return *instance;
}

}  // namespace kvq
