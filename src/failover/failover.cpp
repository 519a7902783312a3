/*
 * Moves a connection off a server that stopped answering. Each check result enters through
 * on_check, which filters it by mode and setting, lets the policy count it, and on the policy's
 * word measures the other servers and requests a switch to the fastest. follow_checks wires this
 * to the program's connection, with measure_others as the measuring step. The policy's state is
 * shared between checks and guarded by a mutex.
 */
#include "failover/failover.hpp"

#include <memory>

#include "config/config.hpp"
#include "failover/failover_setting.hpp"
#include "plumbing/logger.hpp"
#include "servers/server_list.hpp"
#include "service_endpoints.hpp"

namespace kvq::failover {

Failover::Failover(connection::Connection& connection, Measure measure, Clock::duration hold)
    : connection_(connection), measure_(std::move(measure)), policy_(hold) {}

void Failover::on_check(bool reachable) {
    const Json state = connection_.state();
    const Json server = member(state, "server");
    // Checks dropped here do not reach the policy, so they neither raise nor reset its count of
    // failures.
    if (member(state, "mode") != Json("xray") || !server.is_string() || !switches())
        return;  // Clash mode chooses by itself; the switch off leaves the connection alone
    const std::string from = server.get<std::string>();
    // Held through the measuring and the switch, so a second check cannot start another round in
    // the meantime.
    std::lock_guard lock(mutex_);
    if (!policy_.should_measure({from, reachable}, Clock::now()))
        return;
    log::info("The server " + from + " does not answer: measuring the others");
    const auto to = best_candidate(measure_(from), from);
    // Without a candidate the policy is not told of a switch, so no hold begins and the next
    // failed check may measure again.
    if (!to) {
        log::error("ERROR: No other server answers: staying on " + from);
        return;
    }
    // Refused when the user disconnected, picked another server or changed mode meanwhile.
    if (connection_.switch_server(from, *to))
        policy_.switched(Clock::now());
}

// `context` is captured by reference and must outlive the callback. The data folder and cgroup are
// asked for at each measuring, not once here.
void follow_checks(AppContext& context, Clock::duration hold) {
    const auto measure = [&context](const std::string& connected) {
        const std::filesystem::path data_dir = context.data_dir();
        return measure_others({.servers_dir = data_dir / "servers",
                               .running_file = data_dir / "real-delay" / "failover.json",
                               .cores_dir = cores_dir(data_dir),
                               .cgroup = context.connection.system_wide_cgroup(),
                               .check_address = service::kTunnelCheckAddress},
                              connected);
    };
    // A Failover holds a mutex and cannot be copied, so the callback shares ownership of it;
    // copies of the callback would still use one policy.
    auto failover = std::make_shared<Failover>(context.connection, measure, hold);
    context.connection.on_checked(
        [failover = std::move(failover)](bool reachable) { failover->on_check(reachable); });
}

std::vector<Candidate> measure_others(const real_delay::Places& places,
                                      const std::string& connected) {
    std::vector<real_delay::Target> targets;
    for (const Server& record : servers::configured_servers()) {
        // The name falls back to the domain, and the same name is used to find the server's JSON
        // file and to recognise the connected server.
        const std::string name = record.server_name.empty() ? record.domain : record.server_name;
        if (record.domain == service::kInfoEntryDomain || name == connected)
            continue;
        targets.push_back({name, places.servers_dir / (name + ".json")});
    }
    std::vector<Candidate> candidates;
    // Filled index for index with `targets` before measuring starts, because the callback writes
    // to candidates[index]: the delay of targets[2] lands in candidates[2]. An entry not reported
    // on stays without a delay.
    for (const auto& target : targets)
        candidates.push_back({target.server, std::nullopt});
    const real_delay::Run run{places.running_file, places.cgroup,
                              cores::CoreLocator(places.cores_dir), places.check_address,
                              real_delay::read_settings(*Config::read_shared())};
    const Result<void> measured = real_delay::measure(
        targets, run,
        [&](std::size_t index, real_delay::Delay delay) { candidates[index].delay = delay; });
    // A failure is only logged; the list is still returned, and entries without a delay are passed
    // over by best_candidate.
    if (!measured)
        log::error("ERROR: The other servers could not be measured: " +
                   measured.problem().sentence);
    return candidates;
}

}  // namespace kvq::failover
