#include "utils/proxy_state.hpp"

#include <charconv>
#include <map>
#include <sstream>
#include <string>

#include "core/run_program.hpp"

namespace kvq::utils {
namespace {

// "schema key" -> value, for the proxy schema and its children, from one gsettings run.
using Settings = std::map<std::string, std::string, std::less<>>;

std::optional<Settings> read_settings() {
    std::string error;
    auto run = process::run_captured("gsettings", {"list-recursively", kProxySchema}, error);
    if (!run || !run->status.success())
        return std::nullopt;
    Settings settings;
    std::istringstream lines(run->out);
    for (std::string line; std::getline(lines, line);) {
        // "org.gnome.system.proxy.http port 61001" is cut at its second space into the key
        // "org.gnome.system.proxy.http port" and the value "61001"; later spaces stay in the
        // value.
        const auto schema_end = line.find(' ');
        const auto key_end = line.find(' ', schema_end + 1);
        if (schema_end != std::string::npos && key_end != std::string::npos)
            settings[line.substr(0, key_end)] = line.substr(key_end + 1);
    }
    return settings;
}

std::string value_of(const Settings& settings, const std::string& schema, const char* key) {
    auto found = settings.find(schema + " " + key);
    // A missing key gives an empty string, which equals no quoted value and does not parse as a
    // port.
    return found == settings.end() ? std::string() : found->second;
}

std::optional<int> port_of(const Settings& settings, const char* kind) {
    const std::string value = value_of(settings, std::string(kProxySchema) + "." + kind, "port");
    int port = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), port);
    // The whole value must be a number: "80x" stops early and is refused.
    if (failure != std::errc() || end != value.data() + value.size())
        return std::nullopt;
    return port;
}

}  // namespace

std::optional<ProxyPorts> manual_loopback_proxy() {
    const auto settings = read_settings();
    if (!settings || value_of(*settings, kProxySchema, "mode") != "'manual'")
        return std::nullopt;
    for (const char* kind : {"http", "https", "socks"}) {
        if (value_of(*settings, std::string(kProxySchema) + "." + kind, "host") != "'127.0.0.1'")
            return std::nullopt;
    }
    auto http = port_of(*settings, "http");
    auto https = port_of(*settings, "https");
    auto socks = port_of(*settings, "socks");
    // http is known to hold a value once https is compared, so an unreadable HTTPS port counts as
    // different too.
    if (!http || !socks || https != http)
        return std::nullopt;
    return ProxyPorts{*http, *socks};
}

bool proxy_points_at(ProxyPorts ports) {
    // An empty optional never equals a ProxyPorts, so unreadable settings give false.
    return manual_loopback_proxy() == ports;
}

}  // namespace kvq::utils
