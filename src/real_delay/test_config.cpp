/*
 * Builds one core configuration in which each usable server has a local HTTP inbound of its own.
 * For each route the server's file is parsed, its proxy outbound taken over under a new tag, and a
 * rule added that ties the inbound on the route's port to it. The port a request comes in by thus
 * decides the server it leaves through.
 */
#include "real_delay/test_config.hpp"

#include "plumbing/json.hpp"
#include "system_wide/running_config.hpp"

namespace kvq::real_delay {
namespace {

Json inbound(const std::string& tag, int port) {
    return {{"tag", tag},
            {"listen", "127.0.0.1"},
            {"port", port},
            {"protocol", "http"},
            {"settings", Json::object()}};
}

Json rule(const std::string& inbound_tag, const std::string& outbound_tag) {
    return {{"type", "field"},
            {"inboundTag", Json::array({inbound_tag})},
            {"outboundTag", outbound_tag}};
}

}  // namespace

TestConfig test_core_config(const std::vector<Route>& routes) {
    Json inbounds = Json::array();
    // The first outbound takes what no rule routes (nothing, as every inbound has its rule).
    Json outbounds = Json::array(
        {{{"tag", "nowhere"}, {"protocol", "blackhole"}, {"settings", Json::object()}}});
    Json rules = Json::array();
    TestConfig config;
    config.usable.reserve(routes.size());
    for (std::size_t i = 0; i < routes.size(); ++i) {
        Result<Json> document = parse_json(routes[i].server_file);
        Json* outbound = nullptr;
        if (document && document->is_object())
            outbound = system_wide::proxy_outbound(*document);
        // Recorded for skipped routes too, so `usable` keeps the indexes of `routes`: with the
        // second of three unusable it holds true, false, true, and the tags in use are server-0
        // and server-2.
        config.usable.push_back(outbound != nullptr);
        if (!outbound)
            continue;
        // The index makes the tags unique; tags kept from the files could be the same in two of
        // them, and the rule must lead to this outbound.
        const std::string number = std::to_string(i);
        (*outbound)["tag"] = "server-" + number;
        outbounds.push_back(std::move(*outbound));
        inbounds.push_back(inbound("test-" + number, routes[i].port));
        rules.push_back(rule("test-" + number, "server-" + number));
    }
    const Json document = {{"log", {{"loglevel", "none"}}},
                           {"inbounds", std::move(inbounds)},
                           {"outbounds", std::move(outbounds)},
                           {"routing", {{"domainStrategy", "AsIs"}, {"rules", std::move(rules)}}}};
    config.text = compact(document);
    return config;
}

}  // namespace kvq::real_delay
