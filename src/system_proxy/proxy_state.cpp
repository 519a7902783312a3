/*
 * Points GNOME's proxy at our ports through the gsettings program and later undoes that.
 * settings_for lists the writes that connect, and write_proxy_settings carries out such a list. On
 * the way back put_back reads the current settings, has restore_plan compare them with the saved
 * snapshot, and writes the difference. Snapshots map short keys such as "http.host" to the text
 * gsettings prints, quotes included, so the comparisons here are between texts and the quoting has
 * to match.
 */
#include "system_proxy/proxy_state.hpp"

#include <array>
#include <sstream>
#include <string>

#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/run_program.hpp"
#include "system_proxy/desktop_tools.hpp"

namespace kvq::system_proxy {
namespace {

// These names serve both as the first half of a snapshot key and as the last part of the schema
// name, so they must match the child schemas exactly.
constexpr std::array<const char*, 3> kKinds{"http", "https", "socks"};
const std::string kOurHost = std::string("'") + kLoopbackHost + "'";  // a GSettings text value
constexpr const char* kManual = "'manual'";

// Ports are compared as text because gsettings prints numbers bare, without the quotes that
// surround a host.
bool is_our_port(const std::string& value) {
    return value == std::to_string(kHttpPort) || value == std::to_string(kSocksPort) ||
           value == std::to_string(kMixedPort);
}

// An empty result means the snapshot lacks the key. It cannot be mistaken for an empty GSettings
// text, which is printed as two quote characters.
std::string value_of(const ProxySnapshot& settings, const std::string& key) {
    const auto found = settings.find(key);
    return found == settings.end() ? std::string() : found->second;
}

// "http.host" -> {"org.gnome.system.proxy.http", "host"}; "mode" -> {"org.gnome.system.proxy", ...}
ProxySetting setting_for(const std::string& key, std::string value) {
    const auto dot = key.find('.');
    if (dot == std::string::npos)
        return {kProxySchema, key, std::move(value)};
    return {std::string(kProxySchema) + "." + key.substr(0, dot), key.substr(dot + 1),
            std::move(value)};
}

struct Entry {
    std::string host;
    std::string port;
};

Entry entry_of(const ProxySnapshot& settings, const std::string& kind) {
    return {value_of(settings, kind + ".host"), value_of(settings, kind + ".port")};
}

// Needs host and port together, since another program's proxy may also listen on the loopback
// host. entry_left_by_us is the looser test that accepts a half-written entry.
bool entry_is_ours(const Entry& entry) {
    return entry.host == kOurHost && is_our_port(entry.port);
}

// Whether our writes, half done or whole, can explain the entry: each field holds either the
// saved value or ours, and at least one holds ours.
bool entry_left_by_us(const Entry& now, const Entry& saved) {
    // Say the saved entry was 'proxy.example' and 3128, and our writes stopped after the host. The
    // host is then ours and the port is still the saved one, so the entry is ours to undo. A port
    // that is neither 3128 nor one of ours would make it the user's.
    const bool host_ours = now.host == kOurHost && now.host != saved.host;
    const bool port_ours = is_our_port(now.port) && now.port != saved.port;
    const bool host_explained = host_ours || now.host == saved.host;
    const bool port_explained = port_ours || now.port == saved.port;
    return (host_ours || port_ours) && host_explained && port_explained;
}

}  // namespace

// Seven keys in the order settings_for writes them: host and port for the three kinds, then the
// mode.
const std::vector<std::string>& written_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        for (const char* kind : kKinds) {
            all.push_back(std::string(kind) + ".host");
            all.push_back(std::string(kind) + ".port");
        }
        all.push_back("mode");
        return all;
    }();
    return keys;
}

std::vector<ProxySetting> settings_for(ProxyPorts ports) {
    std::vector<ProxySetting> writes;
    for (const char* kind : kKinds) {
        const int port = std::string(kind) == "socks" ? ports.socks : ports.http;
        writes.push_back(setting_for(std::string(kind) + ".host", kOurHost));
        writes.push_back(setting_for(std::string(kind) + ".port", std::to_string(port)));
    }
    // The value without quotes, as the desktop's own tools write it.
    writes.push_back(setting_for("mode", "manual"));
    return writes;
}

bool points_at_us(const ProxySnapshot& settings) {
    for (const char* kind : kKinds) {
        if (entry_is_ours(entry_of(settings, kind)))
            return true;
    }
    return false;
}

std::vector<ProxySetting> restore_plan(const ProxySnapshot& now,
                                       const std::optional<ProxySnapshot>& saved) {
    std::vector<ProxySetting> writes;
    // The manual mode counts as ours only while at least one complete entry is ours; otherwise it
    // is left as the user's choice.
    const bool mode_ours = value_of(now, "mode") == kManual && points_at_us(now);
    if (!saved) {
        if (mode_ours)
            writes.push_back(setting_for("mode", "'none'"));
        return writes;
    }
    const std::string saved_mode = value_of(*saved, "mode");
    bool user_changed_an_entry = false;
    std::vector<ProxySetting> entries;
    for (const char* kind : kKinds) {
        const Entry current = entry_of(now, kind);
        const Entry before = entry_of(*saved, kind);
        if (!entry_left_by_us(current, before)) {
            // An entry that fails the test is either just as it was saved, which means nothing, or
            // holds something we did not write. One such entry is enough to set the flag for the
            // whole plan.
            user_changed_an_entry |= current.host != before.host || current.port != before.port;
            continue;
        }
        // Host and port are judged separately, so a half-written entry gets back just the field
        // that differs. A field the copy lacks is skipped, as there is no value to write.
        if (current.host != before.host && !before.host.empty())
            entries.push_back(setting_for(std::string(kind) + ".host", before.host));
        if (current.port != before.port && !before.port.empty())
            entries.push_back(setting_for(std::string(kind) + ".port", before.port));
    }
    // An entry the user has set since means the proxy is theirs now: its mode stays.
    if (mode_ours && !user_changed_an_entry && value_of(now, "mode") != saved_mode &&
        !saved_mode.empty())
        writes.push_back(setting_for("mode", saved_mode));
    // The mode goes ahead of the entries, so when the saved mode is 'none' the desktop stops using
    // the proxy before its addresses change.
    writes.insert(writes.end(), entries.begin(), entries.end());
    return writes;
}

std::optional<ProxySnapshot> read_proxy_settings(std::string* error) {
    auto run =
        process::run_captured("gsettings", {"list-recursively", kProxySchema}, {kToolTimeLimit});
    // The error text is filled in only when gsettings could not be started or overran its time. A
    // run that ends with a failure status also returns nothing but leaves the text untouched, so
    // callers should pass in an empty string.
    if ((!run || run->timed_out) && error)
        *error = run ? overran("gsettings") : run.problem().log;
    if (!run || !run->succeeded())
        return std::nullopt;
    const std::string prefix = std::string(kProxySchema) + ".";
    ProxySnapshot settings;
    std::istringstream lines(run->out);
    for (std::string line; std::getline(lines, line);) {
        const auto schema_end = line.find(' ');
        const auto key_end = line.find(' ', schema_end + 1);
        if (schema_end == std::string::npos || key_end == std::string::npos)
            continue;
        const std::string schema = line.substr(0, schema_end);
        std::string key = line.substr(schema_end + 1, key_end - schema_end - 1);
        // The line "org.gnome.system.proxy.http port 8080" becomes "http.port" with value "8080",
        // and "org.gnome.system.proxy mode 'none'" becomes "mode". The dot at the end of the
        // prefix keeps out schemas whose names merely begin alike.
        if (schema.rfind(prefix, 0) == 0)
            key = schema.substr(prefix.size()) + "." + key;
        else if (schema != kProxySchema)
            continue;
        // Takes everything after the second space, so a list value that contains spaces stays
        // whole.
        settings[key] = line.substr(key_end + 1);
    }
    return settings;
}

bool write_proxy_settings(const std::vector<ProxySetting>& writes, const char* mode_failure_text) {
    // Writes made before a failure stay in place. That is the half-done state entry_left_by_us
    // recognises, so a later restore can still undo them.
    for (const ProxySetting& write : writes) {
        const char* failure_text = write.key == "host"   ? log_texts::system_proxy::kHostNotSet
                                   : write.key == "port" ? log_texts::system_proxy::kPortNotSet
                                                         : mode_failure_text;
        // The exit status does not matter, only whether gsettings could be started at all and
        // finished in time; one that could not will not do better for the next key.
        const auto run = process::run("gsettings", {"set", write.schema, write.key, write.value},
                                      kToolTimeLimit);
        if (!run || run->timed_out) {
            const std::string reason = run ? overran("gsettings") : run.problem().log;
            log::error(std::string(failure_text) + ": " + reason);
            return false;
        }
    }
    return true;
}

PutBack put_back(const std::optional<ProxySnapshot>& saved) {
    std::string error;
    const auto now = read_proxy_settings(&error);
    if (!now) {
        // An empty error means gsettings ran but reported failure, and that case returns Failed
        // without a log line.
        if (!error.empty())
            log::error(std::string(log_texts::system_proxy::kProxyNotUnset) + ": " + error);
        return PutBack::Failed;
    }
    const auto writes = restore_plan(*now, saved);
    if (!write_proxy_settings(writes, log_texts::system_proxy::kProxyNotUnset))
        return PutBack::Failed;
    // With an empty plan the write step starts nothing and succeeds, which is reported as
    // NothingOurs. Done means gsettings ran for each write; the values are not read back.
    return writes.empty() ? PutBack::NothingOurs : PutBack::Done;
}

Json snapshot_to_json(const ProxySnapshot& snapshot) {
    Json json = Json::object();
    for (const auto& [key, value] : snapshot)
        json[key] = value;
    return json;
}

std::optional<ProxySnapshot> snapshot_from_json(const Json& json) {
    if (!json.is_object())
        return std::nullopt;
    ProxySnapshot snapshot;
    for (const auto& [key, value] : json.items()) {
        // Only texts are accepted here: a key that was not read is simply missing from the
        // snapshot, so null has no meaning, and one wrong value rejects the whole copy.
        if (!value.is_string())
            return std::nullopt;
        snapshot[key] = value.get<std::string>();
    }
    return snapshot;
}

}  // namespace kvq::system_proxy
