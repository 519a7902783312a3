/*
 * Reads and writes the mode's settings in the program's shared configuration. Reading gathers them
 * all from one configuration object, and each setter changes one key. Text values are checked
 * before they are stored, and the resolver is checked again on reading, so a malformed one in the
 * configuration is passed over.
 */
#include "system_wide/settings.hpp"

#include <arpa/inet.h>

#include "config/config.hpp"
#include "config/stored_switch.hpp"

namespace kvq::system_wide {
namespace {

constexpr StoredSwitch kOn{"system_wide", false, "All programs through KVQ VPN switched on",
                           "All programs through KVQ VPN switched off"};
constexpr StoredSwitch kResolved{"system_wide_resolved", false,
                                 "systemd-resolved's lookups through KVQ VPN switched on",
                                 "systemd-resolved's lookups through KVQ VPN switched off"};
constexpr StoredSwitch kKillSwitch{"system_wide_kill_switch", false,
                                   "Blocking the internet while the VPN is down switched on",
                                   "Blocking the internet while the VPN is down switched off"};
// These two hold text, so they are read and written directly instead of through a StoredSwitch.
constexpr const char* kUdpKey = "system_wide_udp";
constexpr const char* kResolverKey = "system_wide_resolver";

bool is_ipv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

Settings settings() {
    const auto config = Config::read_shared();
    Settings settings;
    settings.on = kOn.on_in(*config);
    // Just the exact text "direct" gives true; "block", a missing key or another type gives false.
    settings.choice.udp_direct = member(*config, kUdpKey) == Json("direct");
    settings.choice.carry_resolved = kResolved.on_in(*config);
    settings.kill_switch = kKillSwitch.on_in(*config);
    const Json resolver = member(*config, kResolverKey);
    // The type is tested first because get throws on a value that is not a string. When either
    // test fails, the resolver that Settings starts with stays.
    if (resolver.is_string() && is_ipv4(resolver.get<std::string>()))
        settings.choice.resolver = resolver.get<std::string>();
    return settings;
}

void set_on(bool on) {
    kOn.set(on);
}

void set_resolved(bool carry) {
    kResolved.set(carry);
}

void set_kill_switch(bool on) {
    kKillSwitch.set(on);
}

// The match is exact, so "Direct" is refused, and a refused value leaves the configuration
// untouched.
Result<void> set_udp(const std::string& udp) {
    if (udp != "block" && udp != "direct")
        return fail("Choose \"block\" or \"direct\".");
    Config::update([&udp](Json& document) { document[kUdpKey] = udp; });
    return {};
}

// Uses the same check as settings(), so an address accepted here is accepted again when read back.
Result<void> set_resolver(const std::string& resolver) {
    if (!is_ipv4(resolver))
        return fail("Enter an IPv4 address, such as 1.1.1.1.");
    Config::update([&resolver](Json& document) { document[kResolverKey] = resolver; });
    return {};
}

}  // namespace kvq::system_wide
