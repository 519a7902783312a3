// Runs task commands: each task gets a thread of its own, so a task that blocks (HTTP, file I/O,
// external programs) never delays another.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kvq {

class TaskRuntime {
  public:
    TaskRuntime() = default;
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;
    ~TaskRuntime();

    // Starts `task` at once on a new thread; the task owns everything it captures, and what
    // escapes it is logged (run_logged). False, with `task` dropped unrun, when no thread can be
    // created.
    [[nodiscard]] bool spawn(std::function<void()> task);

    // Blocks until every spawned task has finished and its thread has ended (so thread-local
    // state such as the TLS library's is released before the caller goes on, e.g. to exit).
    void wait_idle();

    std::size_t running() const;

    static TaskRuntime& shared();

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void join_finished_locked();

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t running_ = 0;
    std::list<Worker> workers_;
};

}  // namespace kvq
