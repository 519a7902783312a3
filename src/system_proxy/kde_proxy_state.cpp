/*
 * Turns Plasma's proxy settings into plain values and back without starting any program itself;
 * apart from the default lookup of environment variables, it works on what it is passed. A
 * snapshot taken before connecting goes into kde_settings_for, which yields the writes that switch
 * the proxy on. Later the current settings and that same snapshot go into kde_restore_plan, which
 * yields the writes that undo them. Both directions share one table of entries and one textual
 * form of an entry, so a value counts as ours by exact comparison. The JSON pair carries the
 * snapshot between the two moments, and the file scan finds what the printed values cannot show.
 */
#include "system_proxy/kde_proxy_state.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "plumbing/text.hpp"

namespace kvq::system_proxy {
namespace {

constexpr const char* kType = "ProxyType";
constexpr const char* kReversed = "ReversedException";
constexpr const char* kExceptions = "NoProxyFor";
constexpr const char* kEnvironmentType = "4";
constexpr const char* kManualType = "1";
constexpr const char* kNoProxyType = "0";
constexpr const char* kNotReversed = "false";

// The scheme is that of the proxy itself, not of the traffic, so httpsProxy also gets "http". The
// socks flag picks which of the two ports goes into the entry.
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
    // Both schemes are tried with all three ports, whichever key the value came from. The
    // comparison is exact: the same address with a colon before the port is taken as the user's.
    for (const char* scheme : {"http", "socks"}) {
        for (int port : {kHttpPort, kSocksPort, kMixedPort}) {
            if (*value == entry_value(scheme, port))
                return true;
        }
    }
    return false;
}

// Gives the same answer for a key recorded as absent and for one the snapshot does not hold. Where
// that difference matters, callers ask the map itself with find or contains.
std::optional<std::string> value_of(const KdeSnapshot& settings, const std::string& key) {
    const auto found = settings.find(key);
    return found == settings.end() ? std::nullopt : found->second;
}

bool is_reversed(const KdeSnapshot& settings) {
    const auto reversed = value_of(settings, kReversed);
    // An absent key means not reversed, while any text other than exactly "false" counts as
    // reversed.
    return reversed && *reversed != kNotReversed;
}

// Whether a NoProxyFor value ends with the loopback list we add.
bool ends_with_our_exceptions(const std::optional<std::string>& value) {
    const std::string_view ours = kKdeLoopbackExceptions;
    if (!value || value->size() < ours.size())
        return false;
    const std::string_view text = *value;
    const std::size_t start = text.size() - ours.size();
    return text.substr(start) == ours && (start == 0 || text[start - 1] == ',');
}

bool is_our_key(std::string_view key) {
    const auto& keys = kde_keys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Whether the bracketed options of a header or key ("[$i]", "[de][$ei]") hold the flag `flag`.
bool has_flag(std::string_view options, char flag) {
    for (std::size_t at = options.find("[$"); at != std::string_view::npos;
         at = options.find("[$", at + 2)) {
        // Looks only inside groups that open with "[$", so the letters of a language tag are not
        // taken for flags: in "[de][$ei]" the flag 'e' is found in "ei", and "[de]" alone has
        // none.
        const auto end = options.find(']', at);
        if (options.substr(at + 2, end - at - 2).find(flag) != std::string_view::npos)
            return true;
    }
    return false;
}

}  // namespace

KdeFileMarks kde_file_marks(std::string_view text) {
    KdeFileMarks marks;
    const std::string header = std::string("[") + kKdeProxyGroup + "]";
    // A line "[$i]" after the first group header is no longer a lock on the file. It falls through
    // to the header case below, where it matches no name of ours and ends the current group.
    bool before_any_group = true;
    bool in_group = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim_white_space(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // "[$i]" alone before any group locks the whole file.
            if (before_any_group && line == "[$i]") {
                marks.locked = true;
                continue;
            }
            // The offset is capped at the line's length because substr throws when it starts past
            // the end, as it would for a header shorter than ours.
            before_any_group = false;
            // The group itself, maybe with flags, but not a group nested in it.
            const std::string_view rest = line.substr(std::min(header.size(), line.size()));
            // "[Proxy Settings]" and "[Proxy Settings][$i]" open the group; "[Proxy
            // Settings][Other]" leaves "[Other]" as the rest and does not.
            in_group = line.substr(0, header.size()) == header &&
                       (rest.empty() || rest.substr(0, 2) == "[$");
            if (in_group && has_flag(rest, 'i'))
                marks.locked = true;
            continue;
        }
        const auto equals = line.find('=');
        if (!in_group || equals == std::string_view::npos)
            continue;
        const std::string_view name_and_options = line.substr(0, equals);
        // For "httpProxy[$e]=x" the key is "httpProxy" and the options are "[$e]". Without a
        // bracket the whole name is the key.
        const std::string_view key =
            trim_white_space(name_and_options.substr(0, name_and_options.find('[')));
        if (!is_our_key(key))
            continue;
        const std::string_view options = name_and_options.substr(key.size());
        if (has_flag(options, 'i'))
            marks.locked = true;
        const bool unreadable = has_flag(options, 'e') || !is_valid_utf8(line.substr(equals + 1));
        if (unreadable && std::find(marks.not_as_read.begin(), marks.not_as_read.end(), key) ==
                              marks.not_as_read.end())
            marks.not_as_read.emplace_back(key);
    }
    return marks;
}

// The map is sorted, so "first" means first by key name. Sizes are in bytes: 131071 still fits,
// 131072 does not, since the argument's closing null byte counts towards the limit.
std::optional<std::string> kde_unwritable_key(const KdeSnapshot& snapshot) {
    for (const auto& [key, value] : snapshot) {
        if (value && value->size() > kLongestKdeValue)
            return key;
    }
    return std::nullopt;
}

const std::vector<std::string>& kde_keys() {
    // Built once, on the first call, from the same entry table the writes use, so a new entry
    // there is read, saved and restored as well.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all{kType};
        for (const auto& entry : kEntries)
            all.push_back(entry.key);
        all.push_back(kReversed);
        all.push_back(kExceptions);
        return all;
    }();
    return keys;
}

std::optional<std::string> kde_exceptions_while_connected(const KdeSnapshot& user,
                                                          const EnvironmentLookup& environment) {
    // A copy saved before NoProxyFor was kept does not say what the user had: leave it.
    const auto saved = user.find(kExceptions);
    if (saved == user.end())
        return std::nullopt;
    const std::string_view list = saved->second ? trim_white_space(*saved->second) : "";
    if (value_of(user, kType) == kEnvironmentType && !list.empty()) {
        // The name of a variable, which a manual type would read as a host: its value instead.
        const auto value = environment(std::string(list));
        const std::string_view hosts = value ? trim_white_space(*value) : "";
        // Only a value kwriteconfig hands back as it was given (one line of UTF-8 text).
        if (!hosts.empty() && is_valid_utf8(hosts) && hosts.find('\n') == std::string_view::npos)
            return std::string(hosts) + "," + kKdeLoopbackExceptions;
    } else if (!list.empty() && !is_reversed(user)) {
        return std::nullopt;  // the user's own exceptions stay as they are
    }
    // No list of exceptions (a reversed one names the hosts that use a proxy): loopback stays
    // local, as GNOME's default list keeps it.
    return std::string(kKdeLoopbackExceptions);
}

std::optional<std::string> process_environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

std::vector<KdeWrite> kde_settings_for(ProxyPorts ports, const std::optional<KdeSnapshot>& user,
                                       const EnvironmentLookup& environment) {
    std::vector<KdeWrite> writes;
    for (const auto& entry : kEntries)
        writes.push_back(
            {entry.key, entry_value(entry.scheme, entry.socks ? ports.socks : ports.http)});
    // Without a saved copy there is nothing to restore exceptions from, so neither
    // ReversedException nor NoProxyFor is touched.
    if (user) {
        if (is_reversed(*user))
            writes.push_back({kReversed, kNotReversed});
        auto exceptions = kde_exceptions_while_connected(*user, environment);
        if (exceptions && exceptions != value_of(*user, kExceptions))
            writes.push_back({kExceptions, std::move(exceptions)});
    }
    // Writing stops at the first failure, so with the type last a failed entry leaves the user's
    // own type in force.
    writes.push_back({kType, kManualType});
    return writes;
}

KdeSnapshot kde_with_keys_it_lacked(const KdeSnapshot& earlier, const KdeSnapshot& now) {
    KdeSnapshot completed = earlier;
    for (const auto& key : kde_keys()) {
        // Tests for the key and not for a value: a key the earlier copy records as absent must
        // stay absent, or a value of ours in `now` could be saved as the user's.
        if (!completed.contains(key))
            completed[key] = value_of(now, key);
    }
    return completed;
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
    // A manual type alone may be the user's own choice; it counts as ours only together with an
    // entry of ours.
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
        // An entry equal to the saved one needs no write and is no sign of a change by the user,
        // even if the saved value was one of ours.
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
    // With none of our entries to undo, or with one the user has replaced, the exceptions belong
    // to whatever proxy is now set and stay.
    if (entries.empty() || user_changed_an_entry)
        return writes;
    const auto reversed = value_of(now, kReversed);
    if (reversed == kNotReversed && reversed != value_of(*saved, kReversed))
        writes.push_back({kReversed, value_of(*saved, kReversed)});
    // A copy without NoProxyFor comes from a version that never changed it.
    const auto exceptions = value_of(now, kExceptions);
    // Suppose type 1, three entries of ours and the loopback list now, against a saved type 0 with
    // the other keys recorded absent: the plan sets the type to 0, then deletes the three entries
    // and NoProxyFor, five writes in all.
    if (saved->contains(kExceptions) && ends_with_our_exceptions(exceptions) &&
        exceptions != value_of(*saved, kExceptions))
        writes.push_back({kExceptions, value_of(*saved, kExceptions)});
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
    // One value of another type rejects the whole copy, so a restore never works from part of it.
    // Missing keys are accepted, which lets copies without NoProxyFor load.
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
