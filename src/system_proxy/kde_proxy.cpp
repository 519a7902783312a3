#include "system_proxy/kde_proxy.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "core/logger.hpp"
#include "core/run_program.hpp"

namespace kvq::system_proxy {
namespace {

// What kreadconfig prints for a key that is not there: no value the settings page writes.
constexpr const char* kAbsent = "\x01kvq:absent\x01";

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
    std::string error;
    const process::Args gdbus{"emit",
                              "--session",
                              "--object-path",
                              "/KIO/Scheduler",
                              "--signal",
                              "org.kde.KIO.Scheduler.reparseSlaveConfiguration",
                              "''"};
    if (process::run_captured("gdbus", gdbus, error))
        return;
    const process::Args dbus_send{"--session", "--type=signal", "/KIO/Scheduler",
                                  "org.kde.KIO.Scheduler.reparseSlaveConfiguration", "string:"};
    if (!process::run_captured("dbus-send", dbus_send, error))
        log::error("ERROR: Could not tell Plasma's programs about the new proxy settings: " +
                   error);
}

}  // namespace

bool is_plasma_session() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktops == nullptr)
        return false;
    std::string_view list(desktops);
    for (std::size_t start = 0;;) {
        const auto end = list.find(':', start);
        if (list.substr(start, end - start) == "KDE")
            return true;
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
    }
}

std::optional<KdeTools> find_kde_tools() {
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
        std::string error;
        auto run = process::run_captured(tools.reader, args, error);
        if (!run || !run->status.success())
            return std::nullopt;
        std::string value = std::move(run->out);
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
        settings[key] = value == kAbsent ? std::nullopt : std::optional(std::move(value));
    }
    return settings;
}

bool write_kde_settings(const KdeTools& tools, const std::vector<KdeWrite>& writes) {
    for (const KdeWrite& write : writes) {
        auto args = key_args(write.key);
        if (write.value)
            args.insert(args.end(), {"--", *write.value});  // a value may begin with "-"
        else
            args.push_back("--delete");
        std::string error;
        if (!process::run_captured(tools.writer, args, error)) {
            log::error("ERROR: Could not change Plasma's proxy settings: " + error);
            return false;
        }
    }
    if (!writes.empty())
        announce_change();
    return true;
}

std::optional<KdeSnapshot> kde_settings_to_save(const std::optional<KdeSnapshot>& earlier) {
    const auto tools = find_kde_tools();
    if (!is_plasma_session() || !tools)
        return earlier;
    const auto now = read_kde_settings(*tools);
    if (!now || kde_points_at_us(*now))
        return earlier;
    return now;
}

void set_plasma_proxy(ProxyPorts ports, const std::optional<KdeSnapshot>& user) {
    const auto tools = find_kde_tools();
    if (!is_plasma_session() || !tools)
        return;
    write_kde_settings(*tools, kde_settings_for(ports, user));
}

PutBack kde_put_back(const std::optional<KdeSnapshot>& saved) {
    if (!saved && !is_plasma_session())
        return PutBack::NothingOurs;
    const auto tools = find_kde_tools();
    if (!tools)
        return saved ? PutBack::Failed : PutBack::NothingOurs;
    const auto now = read_kde_settings(*tools);
    if (!now)
        return PutBack::Failed;
    const auto writes = kde_restore_plan(*now, saved);
    if (!write_kde_settings(*tools, writes))
        return PutBack::Failed;
    return writes.empty() ? PutBack::NothingOurs : PutBack::Done;
}

}  // namespace kvq::system_proxy
