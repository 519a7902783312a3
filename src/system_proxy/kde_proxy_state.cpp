#include "system_proxy/kde_proxy_state.hpp"

#include <array>

namespace kvq::system_proxy {
namespace {

constexpr const char* kType = "ProxyType";
constexpr const char* kReversed = "ReversedException";
constexpr const char* kManualType = "1";
constexpr const char* kNoProxyType = "0";
constexpr const char* kNotReversed = "false";

struct EntryKey {
    const char* key;
    const char* scheme;
    bool socks;
};
constexpr std::array<EntryKey, 3> kEntries{
    {{"httpProxy", "http", false}, {"httpsProxy", "http", false}, {"socksProxy", "socks", true}}};

// Plasma's own form: the port after a space, not a colon.
std::string entry_value(const char* scheme, int port) {
    return std::string(scheme) + "://" + kLoopbackHost + " " + std::to_string(port);
}

bool is_our_entry(const std::optional<std::string>& value) {
    if (!value)
        return false;
    for (const char* scheme : {"http", "socks"}) {
        for (int port : {kHttpPort, kSocksPort, kMixedPort}) {
            if (*value == entry_value(scheme, port))
                return true;
        }
    }
    return false;
}

std::optional<std::string> value_of(const KdeSnapshot& settings, const std::string& key) {
    const auto found = settings.find(key);
    return found == settings.end() ? std::nullopt : found->second;
}

}  // namespace

const std::vector<std::string>& kde_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all{kType};
        for (const auto& entry : kEntries)
            all.push_back(entry.key);
        all.push_back(kReversed);
        return all;
    }();
    return keys;
}

std::vector<KdeWrite> kde_settings_for(ProxyPorts ports, const std::optional<KdeSnapshot>& user) {
    std::vector<KdeWrite> writes;
    for (const auto& entry : kEntries)
        writes.push_back(
            {entry.key, entry_value(entry.scheme, entry.socks ? ports.socks : ports.http)});
    if (user) {
        const auto reversed = value_of(*user, kReversed);
        if (reversed && *reversed != kNotReversed)
            writes.push_back({kReversed, kNotReversed});
    }
    writes.push_back({kType, kManualType});
    return writes;
}

bool kde_points_at_us(const KdeSnapshot& settings) {
    for (const auto& entry : kEntries) {
        if (is_our_entry(value_of(settings, entry.key)))
            return true;
    }
    return false;
}

std::vector<KdeWrite> kde_restore_plan(const KdeSnapshot& now,
                                       const std::optional<KdeSnapshot>& saved) {
    std::vector<KdeWrite> writes;
    const bool type_ours = value_of(now, kType) == kManualType && kde_points_at_us(now);
    if (!saved) {
        if (type_ours)
            writes.push_back({kType, kNoProxyType});
        return writes;
    }
    bool user_changed_an_entry = false;
    std::vector<KdeWrite> entries;
    for (const auto& entry : kEntries) {
        const auto current = value_of(now, entry.key);
        const auto before = value_of(*saved, entry.key);
        if (current == before)
            continue;
        if (is_our_entry(current))
            entries.push_back({entry.key, before});
        else
            user_changed_an_entry = true;
    }
    // An entry the user has set since means the proxy is theirs now: type and exceptions stay.
    if (type_ours && !user_changed_an_entry && value_of(now, kType) != value_of(*saved, kType))
        writes.push_back({kType, value_of(*saved, kType)});
    writes.insert(writes.end(), entries.begin(), entries.end());
    const auto reversed = value_of(now, kReversed);
    if (!entries.empty() && !user_changed_an_entry && reversed == kNotReversed &&
        reversed != value_of(*saved, kReversed))
        writes.push_back({kReversed, value_of(*saved, kReversed)});
    return writes;
}

Json kde_snapshot_to_json(const KdeSnapshot& snapshot) {
    Json json = Json::object();
    for (const auto& [key, value] : snapshot)
        json[key] = value ? Json(*value) : Json(nullptr);
    return json;
}

std::optional<KdeSnapshot> kde_snapshot_from_json(const Json& json) {
    if (!json.is_object())
        return std::nullopt;
    KdeSnapshot snapshot;
    for (const auto& [key, value] : json.items()) {
        if (value.is_string())
            snapshot[key] = value.get<std::string>();
        else if (value.is_null())
            snapshot[key] = std::nullopt;
        else
            return std::nullopt;
    }
    return snapshot;
}

}  // namespace kvq::system_proxy
