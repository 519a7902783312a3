#include "servers/server_list.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "config/config.hpp"
#include "import/server_file.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "servers/delay_probe.hpp"
#include "servers/server.hpp"
#include "service_endpoints.hpp"
#include "system_wide/socket_factory.hpp"

namespace kvq::servers {
namespace {

// The information entries that links added by hand put into `servers`, as those links give
// them. Such an entry is the user's, not the subscription's: its name is no expiry text.
std::vector<Json> hand_added_info_entries(const Json& document) {
    std::vector<Json> entries;
    const Json links = member(document, "manual_servers");
    if (!links.is_array())
        return entries;
    // Any link with that host holds "@host:"; only those are worth importing in thought.
    const std::string marker = std::string("@") + service::kInfoEntryDomain + ":";
    for (const Json& link : links) {
        if (!link.is_string() ||
            link.get_ref<const std::string&>().find(marker) == std::string::npos)
            continue;
        const auto server = xray::prepare_server(link.get_ref<const std::string&>(),
                                                 xray::LinkSource::SubscriptionElement);
        if (server && server->host == service::kInfoEntryDomain)
            entries.push_back(server->entry);
    }
    return entries;
}

// The entry without the server name a further server on its host carries.
Json without_server_name(Json entry) {
    if (entry.is_object() && !entry.empty() && entry.begin().value().is_object())
        entry.begin().value().erase("server");
    return entry;
}

// Takes one entry equal to `element` (its server name aside) out of `entries`; false when there
// is none.
bool take_equal(std::vector<Json>& entries, const Json& element) {
    const auto found = std::find(entries.begin(), entries.end(), without_server_name(element));
    if (found == entries.end())
        return false;
    entries.erase(found);
    return true;
}

}  // namespace

std::vector<Server> configured_servers() {
    const auto shared = Config::read_shared();
    const Json& document = *shared;
    const auto servers = document.is_object() ? document.find("servers") : document.end();
    if (servers == document.end() || !servers->is_array()) {
        log::error(log_texts::servers::kNoServers);
        return {};
    }
    std::vector<Json> hand_added = hand_added_info_entries(document);
    std::vector<Server> records;
    std::int32_t position = 0;
    for (const Json& element : *servers) {
        auto record = server_from_entry(position++, element);
        if (!record)
            continue;
        if (record->domain == service::kInfoEntryDomain && take_equal(hand_added, element))
            continue;
        records.push_back(*record);
    }
    return records;
}

namespace {

Json to_json_array(const std::vector<Server>& records) {
    Json answer = Json::array();
    for (const Server& record : records)
        answer.push_back(to_json(record));
    return answer;
}

}  // namespace

Json server_list() {
    return to_json_array(configured_servers());
}

Json tested_server_list(std::int32_t timeout,
                        const std::optional<std::filesystem::path>& core_cgroup) {
    std::unique_ptr<system_wide::SocketFactory> factory;
    if (core_cgroup) {
        auto started = system_wide::SocketFactory::start(*core_cgroup);
        if (started)
            factory = std::move(*started);
        else
            log::error("ERROR: The server tests go through the proxy core: " +
                       started.problem().log);
    }
    OpenSocket open_socket;
    if (factory)
        open_socket = [&factory](int family) { return factory->open_tcp(family); };
    const std::vector<Server> records = configured_servers();
    std::vector<ProbeTarget> targets;
    targets.reserve(records.size());
    for (const Server& record : records)
        targets.push_back({record.domain, record.port});

    // Each record is put into the answer as its test finishes, so little work is left once the
    // last test runs into the time limit.
    Json answer = Json::array();
    answer.get_ref<Json::array_t&>().reserve(records.size());
    probe_servers(
        targets, timeout,
        [&](std::size_t index, Speed speed) {
            Server record = records[index];
            record.speed = speed;
            answer.push_back(to_json(record));
        },
        system_host_lookup(), open_socket);
    return answer;
}

}  // namespace kvq::servers
