/*
 * Builds the server list with its delays and starts the measurements. TCP delays from a test are
 * remembered in LastSpeeds and real delays in real_delay::LastDelays; both are keyed apart from
 * the list, so a freshly read list can be annotated with them without measuring again.
 */
#include "commands/servers.hpp"

#include <mutex>
#include <unordered_map>

#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "real_delay/real_delay_test.hpp"
#include "servers/server_list.hpp"
#include "service_endpoints.hpp"

namespace kvq::commands {
namespace {

// The last TCP delay measured of each server, by the name `start` knows it by.
struct LastSpeeds {
    std::mutex mutex;
    std::unordered_map<std::string, Json> speeds;  // guarded by mutex

    // Overwrites the speeds of the servers in this list and keeps those of the others.
    void put(const Json& list) {
        std::lock_guard lock(mutex);
        for (const Json& record : list)
            speeds[real_delay::record_name(record)] = member(record, "speed");
    }

    // A server without a stored speed is left as it is, so its record keeps whatever "speed" it
    // came with.
    void annotate(Json& list) {
        std::lock_guard lock(mutex);
        for (Json& record : list)
            if (const auto found = speeds.find(real_delay::record_name(record));
                found != speeds.end())
                record["speed"] = found->second;
    }

    static LastSpeeds& shared() {
        static LastSpeeds* speeds = new LastSpeeds();  // tasks may use it while statics die
        return *speeds;
    }
};

}  // namespace

Json get_servers() {
    log::info(log_texts::commands::kGettingServers);
    Json list = servers::server_list();
    real_delay::LastDelays::shared().annotate(list);
    return list;
}

Json test_servers(AppContext& context, std::int32_t timeout) {
    log::info(log_texts::commands::kTestingServers);
    // The measuring is done before LastSpeeds is locked, so a slow test does not hold up
    // known_delays_list.
    Json list = servers::tested_server_list(timeout, context.connection.system_wide_cgroup());
    if (list.is_array())
        LastSpeeds::shared().put(list);
    real_delay::LastDelays::shared().annotate(list);
    // Sent after the speeds are stored, so a listener that calls known_delays_list in reply gets
    // the new ones.
    context.events.emit("server_delays", Json::object());
    return list;
}

Json known_delays_list() {
    // Records are moved over, not copied, which relies on server_list() handing out a list of its
    // own.
    Json list = Json::array();
    for (Json& record : servers::server_list())  // the service's information entries are no servers
        if (member(record, "domain") != Json(service::kInfoEntryDomain))
            list.push_back(std::move(record));
    LastSpeeds::shared().annotate(list);
    real_delay::LastDelays::shared().annotate(list);
    return list;
}

Result<Json> test_real_delays(AppContext& context) {
    const std::filesystem::path data_dir = context.data_dir();
    // The fields must be named in the order the options type declares them, as C++ requires of
    // designated initializers.
    return real_delay::test_real_delays({.servers_dir = data_dir / "servers",
                                         .running_file = data_dir / "real-delay" / "xray.json",
                                         .cores_dir = cores_dir(data_dir),
                                         .cgroup = context.connection.system_wide_cgroup(),
                                         .check_address = service::kTunnelCheckAddress},
                                        context.events);
}

}  // namespace kvq::commands
