#include "utils/system_proxy.hpp"

#include <array>
#include <mutex>
#include <string>

#include "core/logger.hpp"
#include "core/run_program.hpp"
#include "utils/proxy_guardian.hpp"
#include "utils/proxy_state.hpp"

namespace kvq::utils {
namespace {

// GSettings value syntax: a quoted string.
constexpr const char* kQuotedHost = "'127.0.0.1'";

struct ProxyEntry {
    const char* kind;
    int port;
};

std::array<ProxyEntry, 3> entries_for(ProxyPorts ports) {
    return {{{"http", ports.http}, {"https", ports.http}, {"socks", ports.socks}}};
}

// One gsettings run sharing our standard streams; its exit status does not matter, only whether
// it could be started at all.
bool run_gsettings(const process::Args& args, const char* failure_text) {
    std::string error;
    if (process::run("gsettings", args, error))
        return true;
    log::error(std::string(failure_text) + ": " + error);
    return false;
}

bool write_entry(const ProxyEntry& entry) {
    const std::string schema = std::string(kProxySchema) + "." + entry.kind;
    return run_gsettings({"set", schema, "host", kQuotedHost}, "ERROR: Could not set host") &&
           run_gsettings({"set", schema, "port", std::to_string(entry.port)},
                         "ERROR: Could not set port") &&
           run_gsettings({"set", kProxySchema, "mode", "manual"},
                         "ERROR: Could not set proxy mode");
}

// One proxy change at a time: a set and an unset running side by side could otherwise end with
// the desktop on our ports while the guardian believes it is off, or the other way round.
std::mutex change_mutex;

}  // namespace

void set_proxy(CoreMode mode) {
    std::lock_guard lock(change_mutex);
    const ProxyPorts ports = mode == CoreMode::Clash ? kClashProxyPorts : kXrayProxyPorts;
    // Armed first: from the first gsettings run on, the desktop may already point at us.
    guardian::arm(ports);
    for (const auto& entry : entries_for(ports)) {
        // A gsettings that cannot be started now will not start for the next entry either.
        if (!write_entry(entry))
            return;
    }
}

void unset_proxy() {
    log::info("Reseting system proxy");
    std::lock_guard lock(change_mutex);
    run_gsettings({"set", kProxySchema, "mode", "'none'"}, "ERROR: Could not unset proxy");
    guardian::disarm();
}

}  // namespace kvq::utils
