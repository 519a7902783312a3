// The server record the UI receives, and how one is read from an entry of `servers` in
// config.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plumbing/json.hpp"

namespace kvq {

struct Server {
    std::int32_t id = 0;      // position of the entry in `servers`, skipped elements included
    std::string name;         // the entry's key
    std::string domain;       // the entry's "domain" as text, quotes removed
    std::uint16_t port = 0;   // 0 when the stored port is not a valid port number
    std::int16_t speed = 0;   // 0 not measured, -1 failed, otherwise milliseconds
    bool is_running = false;  // the UI keeps its own mark
    std::string country_code;
    std::string server_name;  // what `start` takes for it (import/server_names.hpp); empty: domain
};

// The JSON form: an object with the seven members (written in sorted key order), and an eighth,
// "server" with its server name, when that is not its domain (a further server on its host).
Json to_json(const Server& server);

// The record for element `id` of `servers` with speed 0; nothing for an element that is not an
// object with at least one member. An entry with several members uses the first key in order.
std::optional<Server> server_from_entry(std::int32_t id, const Json& element);

}  // namespace kvq
