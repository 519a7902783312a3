#include "system_wide/running_config.hpp"

#include <arpa/inet.h>

#include "core/json.hpp"

namespace kvq::system_wide {
namespace {

Json redirect_inbound() {
    return {{"tag", "system-wide-redirect"},
            {"listen", "127.0.0.1"},
            {"port", kRedirectPort},
            {"protocol", "dokodemo-door"},
            {"settings", {{"network", "tcp"}, {"followRedirect", true}}}};
}

Json dns_inbound(const std::string& resolver) {
    return {{"tag", "system-wide-dns"},
            {"listen", "127.0.0.1"},
            {"port", kDnsPort},
            {"protocol", "dokodemo-door"},
            {"settings", {{"address", resolver}, {"port", 53}, {"network", "tcp,udp"}}}};
}

}  // namespace

bool is_ipv4_address(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool xray_running_config(std::string_view server_file, const std::string& resolver,
                         std::string& running, std::string& error) {
    if (!is_ipv4_address(resolver)) {
        error = "the resolver is not an IPv4 address";
        return false;
    }
    Json document;
    if (!parse_json(server_file, document, error))
        return false;
    if (!document.is_object() || !document.contains("inbounds") ||
        !document["inbounds"].is_array()) {
        error = "the server file has no inbounds";
        return false;
    }
    document["inbounds"].push_back(redirect_inbound());
    document["inbounds"].push_back(dns_inbound(resolver));
    running = compact(document);
    return true;
}

}  // namespace kvq::system_wide
