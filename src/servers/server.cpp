#include "servers/server.hpp"

#include <algorithm>
#include <charconv>

#include "import/server_names.hpp"
#include "servers/country_code.hpp"

namespace kvq {
namespace {

// The compact JSON text read as an unsigned 16-bit decimal number; 0 for anything else.
std::uint16_t port_number(const Json& port) {
    const std::string text = compact(port);
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    std::uint16_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

}  // namespace

Json to_json(const Server& server) {
    // Built member by member: cheaper than from an initializer list, which counts when a few
    // thousand records are answered at once.
    Json json = Json::object();
    auto& members = json.get_ref<Json::object_t&>();
    members.emplace("country_code", server.country_code);
    members.emplace("domain", server.domain);
    members.emplace("id", server.id);
    members.emplace("is_running", server.is_running);
    members.emplace("name", server.name);
    members.emplace("port", server.port);
    if (!server.server_name.empty() && server.server_name != server.domain)
        members.emplace("server", server.server_name);
    members.emplace("speed", server.speed);
    return json;
}

std::optional<Server> server_from_entry(std::int32_t id, const Json& element) {
    if (!element.is_object() || element.empty())
        return std::nullopt;
    const auto first = element.begin();
    Server server;
    server.id = id;
    server.name = first.key();
    server.domain = unquoted_text(member(first.value(), "domain"));
    server.port = port_number(member(first.value(), "port"));
    server.country_code = servers::get_code(server.name);
    server.server_name = xray::stored_server_name(first.value());
    return server;
}

}  // namespace kvq
