#include "commands/servers.hpp"

#include <vector>

#include "config/config.hpp"
#include "core/logger.hpp"
#include "models/server.hpp"
#include "utils/delay_probe.hpp"

namespace kvq::commands {
namespace {

// The records of every usable entry of `servers`, in configuration order; nothing (and an error
// line) when the configuration has no `servers` array.
std::vector<Server> configured_servers() {
    const Json document = Config::read();
    const auto servers = document.is_object() ? document.find("servers") : document.end();
    if (servers == document.end() || !servers->is_array()) {
        log::error("No servers in config found");
        return {};
    }
    std::vector<Server> records;
    std::int32_t position = 0;
    for (const Json& element : *servers) {
        if (auto record = server_from_entry(position, element))
            records.push_back(*record);
        ++position;
    }
    return records;
}

Json to_json_array(const std::vector<Server>& records) {
    Json answer = Json::array();
    for (const Server& record : records)
        answer.push_back(to_json(record));
    return answer;
}

}  // namespace

Json get_servers() {
    log::info("Getting servers");
    return to_json_array(configured_servers());
}

Json test_servers(std::int32_t timeout) {
    log::info("Testing servers");
    const std::vector<Server> records = configured_servers();
    std::vector<utils::ProbeTarget> targets;
    targets.reserve(records.size());
    for (const Server& record : records)
        targets.push_back({record.domain, record.port});

    // Each record is put into the answer as its test finishes, so little work is left once the
    // last test runs into the time limit.
    Json answer = Json::array();
    answer.get_ref<Json::array_t&>().reserve(records.size());
    utils::probe_servers(targets, timeout, [&](std::size_t index, utils::Speed speed) {
        Server record = records[index];
        record.speed = speed;
        answer.push_back(to_json(record));
    });
    return answer;
}

}  // namespace kvq::commands
