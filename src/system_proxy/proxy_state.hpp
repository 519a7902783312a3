// The desktop's proxy settings (GNOME, through gsettings) as values we can save, compare and put
// back: a snapshot of every key the program changes, which of its values are ours, and the writes
// that undo our change while leaving alone whatever the user has changed since.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cores/proxy_ports.hpp"
#include "plumbing/json.hpp"

namespace kvq::system_proxy {

// The desktop's proxy settings (GNOME); its children are "<schema>.http", ".https", ".socks".
inline constexpr const char* kProxySchema = "org.gnome.system.proxy";

// One key of the proxy settings and its value in GSettings' text form, as `gsettings get` prints
// it and `gsettings set` reads it ('manual', '127.0.0.1', 61001).
struct ProxySetting {
    std::string schema;
    std::string key;
    std::string value;
    bool operator==(const ProxySetting&) const = default;
};

// Values keyed "mode", "autoconfig-url", "http.host", "http.port", "https.host", ...
using ProxySnapshot = std::map<std::string, std::string, std::less<>>;

// The keys the set routine writes, in the order it writes them: every entry, then the mode.
const std::vector<std::string>& written_keys();

// The writes that point the desktop at `ports`: hosts and ports first, the mode last.
std::vector<ProxySetting> settings_for(ProxyPorts ports);

// The writes that undo our change, given the settings now and the ones saved before it (none
// when no copy was saved). A key is put back only while it still holds our value; the mode only
// while some entry still points at our ports, so a proxy the user has set since stays theirs.
// Without a saved copy, a mode still pointing at us is switched to 'none'. Mode first, so the
// desktop stops using our ports at once.
std::vector<ProxySetting> restore_plan(const ProxySnapshot& now,
                                       const std::optional<ProxySnapshot>& saved);

// Whether some entry (host and port) points at one of our loopback ports.
bool points_at_us(const ProxySnapshot& settings);

// The current settings from one gsettings run; nothing when gsettings cannot answer (`error`,
// when given, then holds the reason gsettings could not be started, if that was the cause).
std::optional<ProxySnapshot> read_proxy_settings(std::string* error = nullptr);

// Runs the writes in order; false (logged) once gsettings cannot be started. A failed host or
// port write says so; a failed mode write is logged with `mode_failure_text`.
bool write_proxy_settings(const std::vector<ProxySetting>& writes, const char* mode_failure_text);

enum class PutBack { NothingOurs, Done, Failed };

// Reads the settings now and runs restore_plan's writes against `saved`. Failed when gsettings
// cannot be started (logged as "ERROR: Could not unset proxy") or cannot read the settings.
PutBack put_back(const std::optional<ProxySnapshot>& saved);

// The saved copy as JSON (an object of texts) and back; nothing for anything else.
Json snapshot_to_json(const ProxySnapshot& snapshot);
std::optional<ProxySnapshot> snapshot_from_json(const Json& json);

}  // namespace kvq::system_proxy
