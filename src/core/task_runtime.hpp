// Runs task commands: each task gets a thread of its own, so a task that blocks (HTTP, file I/O,
// external programs) never delays another.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace kvq {

class TaskRuntime {
  public:
    // Starts `task` at once on a new thread; the task owns everything it captures.
    void spawn(std::function<void()> task);

    // Blocks until every spawned task has finished.
    void wait_idle();

    std::size_t running() const;

    static TaskRuntime& shared();

  private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t running_ = 0;
};

}  // namespace kvq
