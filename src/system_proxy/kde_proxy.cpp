/*
 * Reads, changes and restores Plasma's proxy keys in kioslaverc by running the desktop's own
 * command-line tools. A snapshot of the user's values comes first, and set_plasma_proxy refuses to
 * write without one it could later restore. Writes go through write_kde_settings, which reads the
 * keys back and announces the change; kde_put_back later compares the current values with the
 * snapshot to plan its own writes. No state is kept between calls, so the caller must hold the
 * snapshot.
 */
#include "system_proxy/kde_proxy.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "plumbing/folder_list.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/run_program.hpp"
#include "system_proxy/desktop_tools.hpp"

namespace kvq::system_proxy {
namespace {

// Reasons are lower-case clauses without a full stop, because plasma_by_hand and the log lines set
// them after a colon in a longer sentence.
constexpr const char* kLockedReason = "your administrator has locked them";

// What kreadconfig prints for a key that is not there: no value the settings page writes.
constexpr const char* kAbsent = "\x01kvq:absent\x01";

// Walks PATH by cutting entries off the front. "/usr/bin::/bin" gives "/usr/bin", an empty entry
// that is skipped, then "/bin". The last entry has no colon and must leave the loop there: npos +
// 1 wraps to 0, so nothing would be removed and the loop would not end.
bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string_view folders(path);
    while (!folders.empty()) {
        const auto end = folders.find(':');
        const std::string_view folder = folders.substr(0, end);
        if (!folder.empty() && access((std::string(folder) + "/" + name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string_view::npos)
            break;
        folders.remove_prefix(end + 1);
    }
    return false;
}

process::Args key_args(const std::string& key) {
    return {"--file", kKdeProxyFile, "--group", kKdeProxyGroup, "--key", key};
}

// Tells Plasma's running programs (through the KIO scheduler) to read the settings again.
void announce_change() {
    const process::Args gdbus{"emit",
                              "--session",
                              "--object-path",
                              "/KIO/Scheduler",
                              "--signal",
                              "org.kde.KIO.Scheduler.reparseSlaveConfiguration",
                              "''"};
    if (process::run_captured("gdbus", gdbus, {kToolTimeLimit}))
        return;
    // The fallback when gdbus gives no result, as when it cannot be started. A failure of both is
    // only logged, since the settings are already written by then.
    const process::Args dbus_send{"--session", "--type=signal", "/KIO/Scheduler",
                                  "org.kde.KIO.Scheduler.reparseSlaveConfiguration", "string:"};
    if (const auto told = process::run_captured("dbus-send", dbus_send, {kToolTimeLimit}); !told)
        log::error("ERROR: Could not tell Plasma's programs about the new proxy settings: " +
                   told.problem().log);
}

// The folders kioslaverc is read from, the user's own first (XDG base directory rules).
std::vector<std::filesystem::path> config_folders() {
    std::vector<std::filesystem::path> folders;
    const char* home_config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config, while an unset or empty
    // XDG_CONFIG_DIRS means /etc/xdg. With neither home variable usable, the list starts with a
    // system folder.
    if (home_config != nullptr && home_config[0] == '/')
        folders.emplace_back(home_config);
    else if (home != nullptr)
        folders.push_back(std::filesystem::path(home) / ".config");
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    for (auto& folder : absolute_folders(dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg"))
        folders.push_back(std::move(folder));
    return folders;
}

// A file that is missing or cannot be opened reads as empty text, so callers need no existence
// check.
KdeFileMarks file_marks(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return kde_file_marks(text);
}

// Whether any kioslaverc of the cascade locks [Proxy Settings] against our changes.
bool settings_locked() {
    for (const auto& folder : config_folders()) {
        if (file_marks(folder / kKdeProxyFile).locked)
            return true;
    }
    return false;
}

// Why the user's settings, as saved, could not be put back as they are after `writes`; nothing
// when they can.
std::optional<std::string> cannot_put_back(const KdeSnapshot& user,
                                           const std::vector<KdeWrite>& writes) {
    if (const auto key = kde_unwritable_key(user))
        return "the value of " + *key + " is too long to be put back afterwards";
    // Only the first folder's file is examined below. The list can be empty, and front() must not
    // be called on it then.
    const auto folders = config_folders();
    if (folders.empty())
        return std::nullopt;
    // Only a key we change has to be put back.
    for (const auto& key : file_marks(folders.front() / kKdeProxyFile).not_as_read) {
        if (std::any_of(writes.begin(), writes.end(),
                        [&](const KdeWrite& write) { return write.key == key; }))
            return "the value of " + key +
                   " is marked for expansion or is not UTF-8 text, and could not be put back as "
                   "it is";
    }
    return std::nullopt;
}

// The run of kwriteconfig for one write; the reason when it failed.
std::optional<std::string> run_writer(const KdeTools& tools, const KdeWrite& write) {
    auto args = key_args(write.key);
    if (write.value)
        args.insert(args.end(), {"--", *write.value});  // a value may begin with "-"
    else
        args.push_back("--delete");
    const auto run = process::run_captured(tools.writer, args, {kToolTimeLimit});
    if (!run)
        return tools.writer + " could not be started: " + run.problem().log;
    // Tested before the exit status, so that a run killed for taking too long is reported as such
    // and not by its code.
    if (run->timed_out)
        return overran(tools.writer);
    if (!run->status.success())
        return tools.writer + " failed (" + std::to_string(run->status.code) + ") on " + write.key;
    return std::nullopt;
}

// The first write whose value is not what Plasma now reads; the reason, or nothing when all are.
std::optional<std::string> check_written(const KdeTools& tools,
                                         const std::vector<KdeWrite>& writes) {
    const auto now = read_kde_settings(tools);
    if (!now)
        return std::string("the settings could not be read back");
    for (const KdeWrite& write : writes) {
        const auto found = now->find(write.key);
        // Both sides are optional: a deletion carries no value and so matches only a key the
        // reader reports as absent, not one that is present but empty.
        if (found == now->end() || found->second != write.value)
            return write.key + " did not take the value written";
    }
    return std::nullopt;
}

}  // namespace

bool is_plasma_session() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktops == nullptr)
        return false;
    std::string_view list(desktops);
    for (std::size_t start = 0;;) {
        const auto end = list.find(':', start);
        // Whole entries are compared: "a:KDE" matches on its second entry, "KDE-x" does not. For
        // the last entry the length is npos - start, which substr cuts to what is left.
        if (list.substr(start, end - start) == "KDE")
            return true;
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
    }
}

std::optional<KdeTools> find_kde_tools() {
    // Both tools must be of the same version, because what the writer stores is checked through
    // the reader. Where both pairs are installed, 6 wins.
    for (const char* version : {"6", "5"}) {
        KdeTools tools{std::string("kreadconfig") + version, std::string("kwriteconfig") + version};
        if (on_path(tools.writer) && on_path(tools.reader))
            return tools;
    }
    return std::nullopt;
}

bool can_set_plasma_proxy() {
    return is_plasma_session() && find_kde_tools().has_value();
}

std::optional<KdeSnapshot> read_kde_settings(const KdeTools& tools) {
    KdeSnapshot settings;
    for (const auto& key : kde_keys()) {
        auto args = key_args(key);
        args.insert(args.end(), {"--default", kAbsent});
        auto run = process::run_captured(tools.reader, args, {kToolTimeLimit});
        // One unreadable or cut-off key voids the whole snapshot: a partial one could later put
        // back a wrong value as the user's.
        if (!run || !run->succeeded() || run->cut_short)
            return std::nullopt;
        std::string value = std::move(run->out);
        // Removes just the one newline that ends the output; a further one belongs to the value.
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
        settings[key] = value == kAbsent ? std::nullopt : std::optional(std::move(value));
    }
    return settings;
}

std::optional<std::string> write_kde_settings(const KdeTools& tools,
                                              const std::vector<KdeWrite>& writes) {
    if (writes.empty())
        return std::nullopt;
    std::optional<std::string> failure;
    for (const KdeWrite& write : writes) {
        // A write that failed or hung will not go better for the next key.
        if ((failure = run_writer(tools, write)))
            break;
    }
    if (!failure)
        failure = check_written(tools, writes);
    // A lock explains a failed write better than the tool's message, so it replaces the reason.
    // The files are searched only after a failure.
    if (failure && settings_locked())
        failure = std::string(kLockedReason);
    // Whatever was changed, running programs should see it.
    announce_change();
    if (failure)
        log::error("ERROR: Could not change Plasma's proxy settings: " + *failure);
    return failure;
}

// Picks the snapshot to keep. Current values that already point at us are not the user's, so
// saving them would lose the real ones: the earlier snapshot stays, completed from the current
// values. With no earlier one the result is empty, and set_plasma_proxy refuses when given that.
std::optional<KdeSnapshot> kde_settings_to_save(const std::optional<KdeSnapshot>& earlier) {
    const auto tools = find_kde_tools();
    if (!is_plasma_session() || !tools)
        return earlier;
    const auto now = read_kde_settings(*tools);
    if (!now)
        return earlier;
    if (!kde_points_at_us(*now))
        return now;
    return earlier ? std::optional(kde_with_keys_it_lacked(*earlier, *now)) : earlier;
}

// Returns nothing both on success and where there is no Plasma session or no tools; a reason means
// Plasma was left unset or only partly changed.
std::optional<std::string> set_plasma_proxy(ProxyPorts ports,
                                            const std::optional<KdeSnapshot>& user) {
    const auto tools = find_kde_tools();
    if (!is_plasma_session() || !tools)
        return std::nullopt;
    // Plasma is left as it is when the user's own settings could not be put back afterwards.
    const auto writes = kde_settings_for(ports, user);
    std::optional<std::string> refused;
    // This test must come first, as cannot_put_back needs a snapshot to look at.
    if (!user)
        refused = "they could not be read, so they could not be put back afterwards";
    else if (settings_locked())
        refused = kLockedReason;
    else
        refused = cannot_put_back(*user, writes);
    if (refused) {
        log::error("ERROR: Not changing Plasma's proxy settings: " + *refused);
        return refused;
    }
    return write_kde_settings(*tools, writes);
}

std::string plasma_by_hand(ProxyPorts ports, const std::string& why) {
    const std::string host = kLoopbackHost;
    return "KVQ VPN could not set Plasma's proxy settings: " + why +
           ". Set the proxy by hand in System Settings > Network > Settings > Proxy: HTTP and "
           "HTTPS to " +
           host + " port " + std::to_string(ports.http) + ", SOCKS to " + host + " port " +
           std::to_string(ports.socks) + ".";
}

// A saved snapshot is acted on even outside a Plasma session, since the changed file outlasts the
// session. Missing tools are a failure only when there is something saved to restore.
PutBack kde_put_back(const std::optional<KdeSnapshot>& saved) {
    if (!saved && !is_plasma_session())
        return PutBack::NothingOurs;
    const auto tools = find_kde_tools();
    if (!tools)
        return saved ? PutBack::Failed : PutBack::NothingOurs;
    const auto now = read_kde_settings(*tools);
    if (!now)
        return PutBack::Failed;
    // An empty plan makes write_kde_settings return at once, with no tool run and no announcement,
    // and is reported as NothingOurs.
    const auto writes = kde_restore_plan(*now, saved);
    if (write_kde_settings(*tools, writes))
        return PutBack::Failed;
    return writes.empty() ? PutBack::NothingOurs : PutBack::Done;
}

}  // namespace kvq::system_proxy
