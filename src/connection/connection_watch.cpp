// The watch over a serving core: one that exits or no longer holds its ports is lost (or, with
// the kill switch, blocked and brought back: connection_kill_switch.cpp), and the end-to-end
// check's results reach the state.
#include "connection/connection.hpp"

#include <chrono>

#include "connection/listeners.hpp"
#include "cores/core_kind.hpp"
#include "plumbing/jobs.hpp"
#include "plumbing/logger.hpp"

namespace kvq::connection {
namespace {

using namespace std::chrono_literals;

constexpr auto kWatchPeriod = 1s;

}  // namespace

void Connection::watch() {
    const auto on_exit = [this](const std::string& program, pid_t pid) {
        // Off the launcher thread: gsettings runs take a while, and children must be reaped.
        start_job("Ending the lost connection", [this, program, pid] {
            log::error("ERROR: The proxy core " + program + " has exited by itself");
            lose(pid, LostCore::Exited, messages::connection_lost(program));
        });
    };
    {
        std::lock_guard lock(xray_.mutex);
        xray_.value.core().on_unexpected_exit(on_exit);
    }
    {
        std::lock_guard lock(clash_.mutex);
        clash_.value.core().on_unexpected_exit(on_exit);
    }
    if (!restarts_)
        restarts_.emplace("The kill switch's reconnect",
                          PeriodicWorker::Pauses{PeriodicWorker::kUntilWoken, kWatchPeriod},
                          [this] { return restart_step(); });
    if (!port_watch_)
        port_watch_.emplace("The watch over the serving core",
                            PeriodicWorker::Pauses{kWatchPeriod, kWatchPeriod}, [this] {
                                look_at_ports();
                                return kWatchPeriod;
                            });
    watching_ = true;
}

// A result of the end-to-end check; only a change is news (and worth a log line).
void Connection::reached(const ReachTarget& target, const ReachResult& result) {
    const bool reachable = result.reachable;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    bool changed = false;
    {
        std::lock_guard lock(state_mutex_);
        if (!state_.serving() || state_.pid != target.pid)
            return;
        changed = state_.reachable != reachable;
        state_.reachable = reachable;
        state_.checked_at = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    }
    for (const auto& observer : checked_)
        observer(reachable);
    if (!changed)
        return;
    if (reachable)
        log::info("Connection check: the service answers through the proxy core");
    else
        log::error("ERROR: Connection check: the service does not answer through the proxy core: " +
                   result.failure);
    events_.emit(kEvent, state());
}

// The serving core `pid` has exited, or (LostCore::Running) no longer serves: the proxy goes back
// to the user's, a core still alive is stopped, and the page is told. While the kill switch holds
// the connection is blocked instead, the proxy left on our ports, and brought back by itself.
void Connection::lose(pid_t pid, LostCore core, const std::string& problem) {
    State seen;
    {
        std::lock_guard lock(state_mutex_);
        if (!state_.serving() || state_.pid != pid)
            return;  // a stop or a new start came first: theirs is the news
        // No set_proxy may point the desktop at the lost core from here on, and whoever asks
        // meanwhile learns why.
        state_.phase = Phase::Lost;
        state_.loss = messages::LossKind::CoreStopped;
        state_.problem = problem;
        seen = state_;
    }
    wait_for_stale_proxy_check();
    std::lock_guard owner(owner_);
    const State now = snapshot();
    if (now.phase != Phase::Lost || now.pid != pid)
        return;  // a start or stop ran meanwhile and the state is theirs
    // First: nothing may go direct while the core is stopped.
    const bool blocked = block(seen);
    if (!blocked) {
        system_wide_.turn_off();
        (void)proxy_.unset();
    }
    if (core == LostCore::Running && seen.mode)
        stop_cores(*seen.mode);
    if (blocked)
        return;
    State next;
    next.phase = Phase::Lost;
    next.loss = messages::LossKind::CoreStopped;
    next.problem = problem;
    change(next, Change::Loss);
}

bool Connection::still_serving(const State& seen) const {
    for (int port : seen.ports) {
        if (!listeners::holder_of(port, seen.pid).held_by_pid)
            return false;
    }
    return true;
}

void Connection::look_at_ports() {
    const State seen = snapshot();
    if (seen.serving() && seen.system_wide_on)
        watch_helper(seen);
    if (!seen.serving() || !seen.mode || still_serving(seen))
        return;
    // The check raced a stop or a new start: only the same serving core counts.
    const State now = snapshot();
    if (!now.serving() || now.pid != seen.pid)
        return;
    const std::string program = cores::core_kind(*seen.mode).program;
    log::error("ERROR: The proxy core " + program + " no longer listens on its ports");
    lose(seen.pid, LostCore::Running, messages::connection_lost_not_serving(program));
}

}  // namespace kvq::connection
