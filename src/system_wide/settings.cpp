#include "system_wide/settings.hpp"

#include <arpa/inet.h>

#include "config/config.hpp"
#include "plumbing/logger.hpp"

namespace kvq::system_wide {
namespace {

constexpr const char* kOnKey = "system_wide";
constexpr const char* kUdpKey = "system_wide_udp";
constexpr const char* kResolverKey = "system_wide_resolver";
constexpr const char* kResolvedKey = "system_wide_resolved";
constexpr const char* kKillSwitchKey = "system_wide_kill_switch";

bool is_ipv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

Settings settings() {
    const auto config = Config::read_shared();
    Settings settings;
    settings.on = member(*config, kOnKey) == Json(true);
    settings.choice.udp_direct = member(*config, kUdpKey) == Json("direct");
    settings.choice.carry_resolved = member(*config, kResolvedKey) == Json(true);
    settings.kill_switch = member(*config, kKillSwitchKey) == Json(true);
    const Json resolver = member(*config, kResolverKey);
    if (resolver.is_string() && is_ipv4(resolver.get<std::string>()))
        settings.choice.resolver = resolver.get<std::string>();
    return settings;
}

void set_on(bool on) {
    Config::update([on](Json& document) { document[kOnKey] = on; });
    log::info(on ? "All programs through KVQ VPN switched on"
                 : "All programs through KVQ VPN switched off");
}

void set_resolved(bool carry) {
    Config::update([carry](Json& document) { document[kResolvedKey] = carry; });
    log::info(carry ? "systemd-resolved's lookups through KVQ VPN switched on"
                    : "systemd-resolved's lookups through KVQ VPN switched off");
}

void set_kill_switch(bool on) {
    Config::update([on](Json& document) { document[kKillSwitchKey] = on; });
    log::info(on ? "Blocking the internet while the VPN is down switched on"
                 : "Blocking the internet while the VPN is down switched off");
}

Result<void> set_udp(const std::string& udp) {
    if (udp != "block" && udp != "direct")
        return fail("Choose \"block\" or \"direct\".");
    Config::update([&udp](Json& document) { document[kUdpKey] = udp; });
    return {};
}

Result<void> set_resolver(const std::string& resolver) {
    if (!is_ipv4(resolver))
        return fail("Enter an IPv4 address, such as 1.1.1.1.");
    Config::update([&resolver](Json& document) { document[kResolverKey] = resolver; });
    return {};
}

}  // namespace kvq::system_wide
