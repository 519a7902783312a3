// The kill switch: a connection made with it on (and the system-wide mode on) whose core stops by
// itself is blocked rather than lost. The helper's table goes from redirecting to refusing in one
// transaction, the desktop's proxy stays on our ports, and the core is started again on the same
// server (same ports, same cgroup) on a short schedule; once it serves, the table redirects
// again (turn_on, one transaction). A server that then does not answer is the failover's, as for
// any connection. Disconnect and Quit end it; so does the program's death, with the helper's input.
#include "connection/connection.hpp"
#include "cores/core_kind.hpp"
#include "plumbing/logger.hpp"

namespace kvq::connection {

bool Connection::block(const State& lost) {
    const bool helper_there = system_wide_.on() && !system_wide_.helper_gone();
    if (after_core_lost(lost.kill_switch && lost.system_wide_on, helper_there) != Phase::Blocked)
        return false;
    if (!system_wide_.block())
        return false;
    State blocked = lost;  // the same server, mode, cgroup and choices
    blocked.phase = Phase::Blocked;
    blocked.attempting = false;
    blocked.pid = -1;
    blocked.ports.clear();
    blocked.reachable.reset();
    blocked.checked_at.reset();
    blocked.problem.reset();
    blocked.loss.reset();
    change(blocked);
    if (lost.phase != Phase::Blocked && restarts_)
        restarts_->wake();  // a failed attempt waits for its pause instead
    return true;
}

PeriodicWorker::Pause Connection::restart_step() {
    std::lock_guard owner(owner_);
    State now = snapshot();
    if (closing_ || now.phase != Phase::Blocked) {
        failed_restarts_ = 0;
        return PeriodicWorker::kUntilWoken;
    }
    if (system_wide_.helper_gone()) {
        end_block_without_helper(std::move(now));
        return PeriodicWorker::kUntilWoken;
    }
    now.attempting = true;
    change(now);
    log::info("Starting the proxy core again after it stopped");
    if (start_locked(now.server.value_or(std::string()), StartBy::KillSwitch))
        return PeriodicWorker::kUntilWoken;
    return restart_pause(++failed_restarts_);
}

// The helper ended while the block held, and its table with it: no block is possible any more.
// The connection ends as a loss, the user's proxy back, told why.
void Connection::end_block_without_helper(State blocked) {
    log::error("ERROR: The system-wide mode's helper has stopped");
    system_wide_.turn_off();
    (void)proxy_.unset();
    State lost;
    lost.phase = Phase::Lost;
    lost.loss = messages::LossKind::CoreStopped;
    lost.problem =
        messages::connection_lost(cores::core_kind(blocked.mode.value_or(CoreMode::Xray)).program);
    lost.system_wide_problem = messages::system_wide_ended();
    change(lost, Change::Loss);
}

}  // namespace kvq::connection
