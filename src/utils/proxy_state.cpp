#include "utils/proxy_state.hpp"

#include <charconv>
#include <string>

#include "core/run_program.hpp"
#include "core/text.hpp"

namespace kvq::utils {
namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";

std::optional<std::string> setting(const std::string& schema, const char* key) {
    std::string error;
    auto run = process::run_captured("gsettings", {"get", schema, key}, error);
    if (!run || !run->status.success())
        return std::nullopt;
    return std::string(trim_white_space(run->out));
}

std::optional<int> port_of(const char* kind) {
    auto value = setting(std::string(kSchema) + "." + kind, "port");
    int port = 0;
    if (!value ||
        std::from_chars(value->data(), value->data() + value->size(), port).ec != std::errc())
        return std::nullopt;
    return port;
}

bool host_is_loopback(const char* kind) {
    return setting(std::string(kSchema) + "." + kind, "host") == "'127.0.0.1'";
}

}  // namespace

std::optional<ProxyPorts> manual_loopback_proxy() {
    if (setting(kSchema, "mode") != "'manual'")
        return std::nullopt;
    for (const char* kind : {"http", "https", "socks"}) {
        if (!host_is_loopback(kind))
            return std::nullopt;
    }
    auto http = port_of("http");
    auto https = port_of("https");
    auto socks = port_of("socks");
    if (!http || !socks || https != http)
        return std::nullopt;
    return ProxyPorts{*http, *socks};
}

bool proxy_points_at(ProxyPorts ports) {
    return manual_loopback_proxy() == ports;
}

}  // namespace kvq::utils
