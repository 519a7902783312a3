#include "connection/connection.hpp"

#include <chrono>
#include <memory>

#include "config/config.hpp"
#include "config/stored_choice.hpp"
#include "connection/reach_check.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "system_wide/settings.hpp"

namespace kvq::connection {
namespace {

constexpr std::chrono::seconds kCheckPeriod{KVQ_CHECK_PERIOD_SECONDS};

}  // namespace

CoreMode Connection::stored_mode() {
    return stored_choice::mode(*Config::read_shared());
}

Connection::Connection(const Paths& paths, const events::Channel& events)
    : events_(events),
      proxy_(paths.saved_proxy_file),
      xray_{{}, Xray(paths.servers_dir)},
      clash_{{}, Clash(paths.clash_yaml)},
      system_wide_(paths.system_wide_dir),
      traffic_([this](const traffic::Figures& figures) {
          events_.emit("traffic", traffic::figures_json(figures));
      }),
      reach_(
          [](const ReachTarget& target) { return check_reach(target.mode); },
          [this](const ReachTarget& target, const ReachResult& result) { reached(target, result); },
          kCheckPeriod) {
    xray_.value.core().find_cores_with(cores::CoreLocator(paths.cores_dir));
    clash_.value.core().find_cores_with(cores::CoreLocator(paths.cores_dir));
}

Connection::~Connection() {
    wait_for_stale_proxy_check();  // its job uses the owner's members
    {
        // First of all: the members below wait for a check under way (up to its time limit),
        // and the user's network must not wait with them, nor the cores that would die with us.
        std::lock_guard owner(owner_);
        closing_ = true;
        system_wide_.turn_off();
        stop_recorded_cores();
    }
    restarts_.reset();
    port_watch_.reset();
}

bool Connection::start(const std::string& server) {
    std::lock_guard owner(owner_);
    if (serves_already(server)) {
        // A second start of the same connection (a double click, the tray and the page at once):
        // the core that serves is the answer; a second one could only fail on its ports.
        log::info(log_texts::connection::kStarting + server + ": already connected");
        return true;
    }
    // Whoever looks meanwhile (a page loading while the program connects by itself) sees a
    // connection being made, not one to tidy away.
    announce_start(server);
    return start_locked(server);
}

bool Connection::serves_already(const std::string& server) const {
    const State now = snapshot();
    const CoreMode mode = stored_mode();
    return now.serving() && now.mode == mode && (mode == CoreMode::Clash || now.server == server) &&
           still_serving(now);
}

void Connection::announce_start(const std::string& server) {
    State connecting = snapshot();
    connecting.switched.reset();  // the user's own start; a switch sets it again after its start
    // A start from a serving (or blocked) connection keeps the proxy and the table of the one it
    // replaces, on the same ports, until the new core serves.
    connecting.phase = connecting.phase == Phase::Off || connecting.phase == Phase::Lost ||
                               connecting.phase == Phase::Connecting
                           ? Phase::Connecting
                           : Phase::Switching;
    connecting.attempting = false;
    connecting.mode = stored_mode();
    connecting.server = connecting.mode == CoreMode::Xray ? std::optional(server) : std::nullopt;
    change(connecting);
}

bool Connection::start_locked(const std::string& server, StartBy by) {
    log::info(log_texts::connection::kStarting + server);
    const Json flag = stored_choice::clash_flag(*Config::read_shared());
    log::info(log_texts::connection::kClashFlag + compact(flag));
    const CoreMode mode = stored_choice::mode_of_flag(flag);
    // Another server or mode than the one connected: switch, as the page does (stop, then start).
    // The old core no longer counts as serving, so that its end is not taken for a loss. The
    // helper's table stays: while no core holds the ports, what it redirects is refused there,
    // and with the kill switch on it blocks until the new core serves.
    State before = snapshot();
    if (before.serving() || before.phase == Phase::Switching) {
        before.phase = Phase::Switching;
        before.pid = -1;
        before.ports.clear();
        if (before.kill_switch && before.system_wide_on)
            (void)system_wide_.block();  // logged when refused: the redirect still refuses
        change(before);
    }
    stop_recorded_cores();
    StartOutcome outcome;
    State next;
    if (mode == CoreMode::Clash) {
        outcome = start_clash(next);
        if (outcome)
            log::info(log_texts::connection::kClashStarted);
    } else {
        outcome = start_xray(server, next);
    }
    if (mode == CoreMode::Xray)
        next.server = server;
    next.mode = mode;
    if (!outcome) {
        failed_start(outcome, before, next, by);
        return false;
    }
    next.phase = Phase::Serving;
    failed_restarts_ = 0;
    change(next);
    return true;
}

// A switch the program made, or the kill switch's own restart, stays blocked while the kill
// switch holds for the connection it replaces: the program tries again. Anything else ends the
// connection, and the desktop's proxy goes back when it pointed at the core that was replaced.
void Connection::failed_start(const StartOutcome& outcome, const State& before, const State& next,
                              StartBy by) {
    if (by != StartBy::User && before.kill_switch) {
        State blocked = before;
        blocked.server = next.server;
        blocked.problem.reset();
        if (block(blocked))
            return;
        if (before.phase == Phase::Blocked)
            return end_block_without_helper(before);  // it went, or refused, meanwhile
    }
    system_wide_.turn_off();
    if (allows(before.phase, before.system_wide_on, before.kill_switch).desktop_proxy_ours)
        (void)proxy_.unset();  // nothing of ours serves now: the desktop would point at nothing
    State failed;
    if (!outcome.problem().sentence.empty())
        failed.problem = outcome.problem().sentence;
    failed.missing_core = next.missing_core;
    change(failed);
}

StartOutcome Connection::start_xray(const std::string& server, State& next) {
    const system_wide::Settings chosen = system_wide::settings();
    std::lock_guard lock(xray_.mutex);
    xray_.value.core().forget_missing();
    follow_choices(chosen, next);
    const StartOutcome outcome =
        chosen.on ? start_xray_system_wide(server, chosen.choice, next) : xray_.value.start(server);
    next.pid = xray_.value.core().recorded_pid();
    next.missing_core = xray_.value.core().missing_at_last_start();
    next.ports = xray_.value.ports();
    watch_system_wide_ports(next);
    return outcome;
}

StartOutcome Connection::start_clash(State& next) {
    const system_wide::Settings chosen = system_wide::settings();
    std::lock_guard lock(clash_.mutex);
    clash_.value.core().forget_missing();
    follow_choices(chosen, next);
    const StartOutcome outcome =
        chosen.on ? start_clash_system_wide(chosen.choice, next) : clash_.value.start();
    next.pid = clash_.value.core().recorded_pid();
    next.missing_core = clash_.value.core().missing_at_last_start();
    next.ports = clash_.value.ports();
    watch_system_wide_ports(next);
    return outcome;
}

void Connection::stop() {
    std::lock_guard owner(owner_);
    log::info(log_texts::connection::kStopping);
    const bool blocked = snapshot().phase == Phase::Blocked;
    system_wide_.turn_off();  // the helper's table goes before the core it sends everything to
    stop_cores(stored_mode());
    if (blocked)
        (void)proxy_.unset();  // the block ends here: no core of ours comes back to serve
    change(State{});
}

void Connection::stop_cores(CoreMode mode) {
    if (mode == CoreMode::Clash) {
        std::lock_guard lock(clash_.mutex);
        clash_.value.stop();
    }
    std::lock_guard lock(xray_.mutex);
    xray_.value.stop();
}

// Every core of ours still recorded, of either mode, so that a new one finds its ports free (a
// core of ours holding them would be taken for another program). The helper's table is left to
// the caller.
void Connection::stop_recorded_cores() {
    {
        std::lock_guard lock(clash_.mutex);
        if (clash_.value.core().recorded())
            clash_.value.stop();
    }
    std::lock_guard lock(xray_.mutex);
    if (xray_.value.core().recorded())
        xray_.value.stop();
}

void Connection::shut_down() {
    wait_for_stale_proxy_check();
    std::lock_guard owner(owner_);
    closing_ = true;
    system_wide_.turn_off();
    (void)proxy_.unset();
    {
        std::lock_guard lock(xray_.mutex);
        xray_.value.stop();
    }
    // A mihomo started in Clash mode must not outlive the program either; one lock at a time.
    std::lock_guard lock(clash_.mutex);
    if (clash_.value.core().recorded())
        clash_.value.stop();
}

std::optional<std::filesystem::path> Connection::system_wide_cgroup() const {
    const State now = snapshot();
    if (!now.serving() || !now.system_wide_on)
        return std::nullopt;
    return now.core_cgroup;
}

}  // namespace kvq::connection
