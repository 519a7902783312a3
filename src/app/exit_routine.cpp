#include "app/exit_routine.hpp"

#include <future>
#include <memory>
#include <string>

#include "plumbing/jobs.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/run_program.hpp"

namespace kvq {

bool run_within(std::chrono::milliseconds limit, std::function<void()> routine) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    // Not waited for: when it overruns, the process ends under it. A routine that fails (logged)
    // ends too: its promise, held by the job alone, is then broken.
    const bool started =
        start_job("The exit routine", [done = std::move(done), routine = std::move(routine)] {
            routine();
            done->set_value();
        });
    if (started && finished.wait_for(limit) == std::future_status::ready)
        return true;
    process::kill_running_programs();
    return false;
}

bool exit_routine(AppContext& context) {
    // After a false answer the thread may still be using `context`, so the context must not be
    // destroyed before the process ends.
    const bool finished =
        run_within(kExitTimeLimit, [&context] { context.connection.shut_down(); });
    if (!finished)
        log::error("ERROR: The exit routine did not finish within " +
                   std::to_string(kExitTimeLimit.count()) +
                   " seconds; ending without it (the guardian puts the proxy settings back)");
    return finished;
}

}  // namespace kvq
