// The connection's part in the system-wide mode: starting a core with the mode's inbounds in its
// cgroup, turning the helper's table on once it serves (the helper of the connection it replaces
// kept, its table replaced in one transaction), and noticing a helper that has gone.
#include "connection/connection.hpp"

#include "connection/messages.hpp"
#include "plumbing/logger.hpp"

namespace kvq::connection {
namespace {

// What a core serves beside its usual ports while all programs go through it.
const std::vector<int> kSystemWidePorts{system_wide::kRedirectPort, system_wide::kDnsPort};

}  // namespace

// xray with the system-wide mode's two inbounds, in a cgroup of its own, and once it serves, the
// helper's table.
StartOutcome Connection::start_xray_system_wide(const std::string& server,
                                                const system_wide::Choice& choice, State& next) {
    const auto server_file = xray_.value.server_file(server);
    if (!server_file)
        return server_file.problem();
    const auto prepared = system_wide_.prepare_xray(*server_file, choice);
    return start_system_wide(prepared, *server_file, choice, next,
                             [this](const auto&... how) { return xray_.value.start_file(how...); });
}

// The same for mihomo, on a running file made from clash.yaml once the subscription's answer is in.
StartOutcome Connection::start_clash_system_wide(const system_wide::Choice& choice, State& next) {
    if (StartOutcome prepared = clash_.value.prepare_config(); !prepared)
        return prepared;
    const auto prepared = system_wide_.prepare_clash(clash_.value.config_file(), choice);
    return start_system_wide(
        prepared, clash_.value.config_file(), choice, next,
        [this](const auto&... how) { return clash_.value.start_file(how...); });
}

// Runs the core on its prepared running file, and once it serves turns the helper's table on.
// Whatever keeps the mode off runs it on its stored file and leaves the connection to the
// desktop's proxy alone, with the reason for the page.
StartOutcome Connection::start_system_wide(const system_wide::ModeResult& prepared,
                                           const std::filesystem::path& stored,
                                           const system_wide::Choice& choice, State& next,
                                           const RunCore& run) {
    if (!prepared) {
        keep_system_wide_off(prepared.problem(), next);
        return run(stored, {}, std::nullopt);
    }
    const StartOutcome outcome =
        run(system_wide_.running_file(), kSystemWidePorts, system_wide_.cgroup_folder());
    if (outcome)
        turn_on_system_wide(choice, next);
    return outcome;
}

void Connection::turn_on_system_wide(const system_wide::Choice& choice, State& next) {
    const system_wide::ModeResult on = system_wide_.turn_on(choice);
    if (!on)
        return keep_system_wide_off(on.problem(), next);
    next.system_wide_on = true;
    next.resolved_direct = system_wide::resolved_lookups_direct(choice);
    next.core_cgroup = system_wide_.cgroup_folder();
}

// The choices a connection is made with; a mode turned off since the last connect ends the
// helper of the connection this one replaces.
void Connection::follow_choices(const system_wide::Settings& chosen, State& next) {
    next.kill_switch = chosen.on && chosen.kill_switch;
    if (!chosen.on)
        system_wide_.turn_off();
}

void Connection::keep_system_wide_off(const system_wide::ModeProblem& why, State& next) {
    system_wide_.turn_off();  // a helper kept from the connection this one replaces
    const bool unanswered = why.kind == system_wide::ModeFault::PermissionUnanswered;
    log::error("ERROR: Not sending all programs through the proxy core: " +
               (unanswered ? messages::permission_unanswered() : why.sentence));
    next.system_wide_problem = messages::system_wide_not_on(why);
}

// Everything of the user's goes to the two extra ports while the mode is on: they are watched too.
void Connection::watch_system_wide_ports(State& next) {
    if (next.system_wide_on)
        next.ports.insert(next.ports.end(), kSystemWidePorts.begin(), kSystemWidePorts.end());
}

// A helper that ended by itself (or was killed) took its table with it: the connection goes on
// through the desktop's proxy, and the page learns that all programs no longer go through it.
void Connection::watch_helper(const State& seen) {
    std::lock_guard owner(owner_);
    State now = snapshot();
    if (!now.serving() || now.pid != seen.pid || !now.system_wide_on || !system_wide_.helper_gone())
        return;
    log::error("ERROR: The system-wide mode's helper has stopped");
    system_wide_.turn_off();
    now.system_wide_on = false;
    now.core_cgroup.clear();
    now.system_wide_problem = messages::system_wide_ended();
    change(now);
}

}  // namespace kvq::connection
