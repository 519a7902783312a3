#include "utils/system_proxy.hpp"

#include <array>
#include <string>

#include "core/logger.hpp"
#include "core/run_program.hpp"

namespace kvq::utils {
namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";
// GSettings value syntax: a quoted string.
constexpr const char* kQuotedHost = "'127.0.0.1'";
constexpr int kSocksPort = 61000;
constexpr int kXrayHttpPort = 61001;
constexpr int kClashMixedPort = 61000;

struct ProxyEntry {
    const char* kind;
    int port;
};

std::array<ProxyEntry, 3> entries_for(CoreMode mode) {
    const int http_port = mode == CoreMode::Clash ? kClashMixedPort : kXrayHttpPort;
    return {{{"http", http_port}, {"https", http_port}, {"socks", kSocksPort}}};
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
    const std::string schema = std::string(kSchema) + "." + entry.kind;
    return run_gsettings({"set", schema, "host", kQuotedHost}, "ERROR: Could not set host") &&
           run_gsettings({"set", schema, "port", std::to_string(entry.port)},
                         "ERROR: Could not set port") &&
           run_gsettings({"set", kSchema, "mode", "manual"}, "ERROR: Could not set proxy mode");
}

}  // namespace

void set_proxy(CoreMode mode) {
    for (const auto& entry : entries_for(mode)) {
        // A gsettings that cannot be started now will not start for the next entry either.
        if (!write_entry(entry))
            return;
    }
}

void unset_proxy() {
    log::info("Reseting system proxy");
    run_gsettings({"set", kSchema, "mode", "'none'"}, "ERROR: Could not unset proxy");
}

}  // namespace kvq::utils
