// A thread that runs one step again and again, pausing between steps for as long as each step
// asks, until it is stopped: the program's timers and watches. A stop (or the destructor) cuts a
// pause short and waits for a step under way to end; what escapes a step is logged (run_logged)
// and the next step comes after the pause given for failures.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kvq {

class PeriodicWorker {
  public:
    using Pause = std::chrono::milliseconds;
    // A step's answer when only wake() should start the next one.
    static constexpr Pause kUntilWoken = Pause::max();

    struct Pauses {
        Pause first;          // before the first step
        Pause after_failure;  // after a step that threw
    };
    // Runs on the worker's thread; answers the pause before the next step.
    using Step = std::function<Pause()>;

    // Starts the thread. Whatever `step` uses must outlive the worker (declare the worker after
    // it, or stop() first).
    PeriodicWorker(std::string name, Pauses pauses, Step step);
    ~PeriodicWorker();
    PeriodicWorker(const PeriodicWorker&) = delete;
    PeriodicWorker& operator=(const PeriodicWorker&) = delete;

    // The next step as soon as the one under way, if any, has ended; a wake during a step is not
    // lost.
    void wake();

    // No further step; returns once the thread has ended. Called again, it does nothing.
    void stop();

  private:
    void run(Pause pause);
    // Waits out `pause` unless woken or stopped first; false once stopping.
    bool wait(std::unique_lock<std::mutex>& lock, Pause pause);

    const std::string name_;
    const Pause after_failure_;
    const Step step_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;     // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace kvq
