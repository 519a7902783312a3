// KDE Plasma's proxy settings (group [Proxy Settings] of kioslaverc) as values we can save,
// compare and put back: which keys the program changes, the writes that point Plasma at our
// ports, and the writes that undo them while leaving alone whatever the user has changed since.
// A key the user did not have is remembered as absent and deleted again on the way back.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cores/proxy_ports.hpp"
#include "plumbing/json.hpp"

namespace kvq::system_proxy {

inline constexpr const char* kKdeProxyFile = "kioslaverc";
inline constexpr const char* kKdeProxyGroup = "Proxy Settings";

// Each key we may change and its value as kreadconfig prints it; none: the key is absent.
using KdeSnapshot = std::map<std::string, std::optional<std::string>, std::less<>>;

// One kwriteconfig run: set `key` to `value`, or delete the key when there is no value.
struct KdeWrite {
    std::string key;
    std::optional<std::string> value;
    bool operator==(const KdeWrite&) const = default;
};

// The keys a snapshot holds: the proxy type, the three entries, ReversedException and NoProxyFor
// (copies saved by earlier versions lack NoProxyFor).
const std::vector<std::string>& kde_keys();

// Loopback names and ranges, GNOME's default exceptions in Plasma's comma-separated form: Plasma
// has no default list, so without it local traffic would go to our proxy.
inline constexpr const char* kKdeLoopbackExceptions = "localhost,127.0.0.0/8,::1";

// An environment variable's value; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;
std::optional<std::string> process_environment(const std::string& name);

// What NoProxyFor says while we are connected; nothing: the user's own list stays. Without a list
// (absent, empty, or reversed: hosts that use a proxy) the loopback list. In the type that reads
// the environment (4), NoProxyFor names a variable: its value, then the loopback list.
std::optional<std::string> kde_exceptions_while_connected(const KdeSnapshot& user,
                                                          const EnvironmentLookup& environment);

// The writes that point Plasma at `ports`: the entries first, the type (manual) last. An
// exception list the user had reversed (proxy only for the listed hosts) is turned the right way
// round, or our proxy would serve only those hosts; NoProxyFor as kde_exceptions_while_connected.
std::vector<KdeWrite> kde_settings_for(ProxyPorts ports, const std::optional<KdeSnapshot>& user,
                                       const EnvironmentLookup& environment = process_environment);

// A copy saved by an earlier version, with the keys it did not keep taken from `now` (that
// version never changed them, so they are still the user's).
KdeSnapshot kde_with_keys_it_lacked(const KdeSnapshot& earlier, const KdeSnapshot& now);

// Whether an entry names one of our loopback ports, in the form kde_settings_for writes.
bool kde_points_at_us(const KdeSnapshot& settings);

// The writes that undo our change, given the settings now and the ones saved before it (none
// when no copy was saved). An entry is put back only while it still holds our value; the type
// and ReversedException only while no entry has been changed by the user since. Without a saved
// copy, a manual type still pointing at us becomes 0 (no proxy). NoProxyFor goes back as
// ReversedException does, and only while it ends with our loopback list. The type first.
std::vector<KdeWrite> kde_restore_plan(const KdeSnapshot& now,
                                       const std::optional<KdeSnapshot>& saved);

// What kioslaverc's text says about our keys beyond the values kreadconfig prints: whether
// [Proxy Settings] is locked against changes ([$i] on the file, the group or one of our keys), and
// which of our keys kreadconfig cannot hand back as they are written: marked for expansion
// ([$e], printed expanded) or not UTF-8 (printed with replacement characters).
struct KdeFileMarks {
    bool locked = false;
    std::vector<std::string> not_as_read;  // each key once, in the order met
    bool operator==(const KdeFileMarks&) const = default;
};
KdeFileMarks kde_file_marks(std::string_view text);

// The longest value kwriteconfig can be given: one argument of a program is at most 128 KiB.
inline constexpr std::size_t kLongestKdeValue = 128 * 1024 - 1;

// The first key of `snapshot` whose value is too long to be written back; nothing when every
// value can be.
std::optional<std::string> kde_unwritable_key(const KdeSnapshot& snapshot);

// The saved copy as JSON (texts, null for an absent key) and back; nothing for anything else.
Json kde_snapshot_to_json(const KdeSnapshot& snapshot);
std::optional<KdeSnapshot> kde_snapshot_from_json(const Json& json);

}  // namespace kvq::system_proxy
