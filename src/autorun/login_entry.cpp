#include "autorun/login_entry.hpp"

#include <cstdlib>
#include <fstream>

#include "core/atomic_file.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"

namespace kvq::autorun {
namespace {

constexpr const char* kEntryName = "com.kvq.dev.desktop";

// An Exec argument as the desktop entry format wants it: quoted when it holds a reserved
// character, with ", `, $ and \ escaped inside the quotes; then every \ doubled once more,
// because Exec is itself a string value whose escapes are read first.
std::string exec_argument(const std::string& word) {
    const bool needs_quotes =
        word.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos || word.empty();
    std::string quoted;
    if (needs_quotes) {
        quoted = "\"";
        for (char c : word) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    } else {
        quoted = word;
    }
    return replace_all(quoted, "\\", "\\\\");
}

// The value of `key` in the entry's [Desktop Entry] group, if set.
std::optional<std::string> entry_value(const std::filesystem::path& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    bool in_main_group = false;
    std::optional<std::string> value;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group || !line.starts_with(key))
            continue;
        const std::string_view rest = trim_white_space(std::string_view(line).substr(key.size()));
        if (rest.starts_with('='))
            value = std::string(trim_white_space(rest.substr(1)));
    }
    return value;
}

}  // namespace

std::optional<std::filesystem::path> login_entry_path() {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    if (config_home && config_home[0] == '/')
        return std::filesystem::path(config_home) / "autostart" / kEntryName;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::filesystem::path(home) / ".config" / "autostart" / kEntryName;
    return std::nullopt;
}

bool starts_at_login() {
    const auto file = login_entry_path();
    std::error_code error;
    if (!file || !std::filesystem::is_regular_file(*file, error))
        return false;
    return entry_value(*file, "Hidden") != "true" &&
           entry_value(*file, "X-GNOME-Autostart-enabled") != "false";
}

std::string login_entry_text(const std::filesystem::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=KVQ VPN\n"
           "Comment=Starts KVQ VPN in the tray when you log in\n"
           "Exec=env " +
           std::string(kStartedAtLoginVariable) + "=1 " + exec_argument(executable.string()) +
           "\n"
           "Icon=com.kvq.dev\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool set_start_at_login(bool on, std::string& error) {
    const auto file = login_entry_path();
    if (!file) {
        error = "there is no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)";
        return false;
    }
    std::error_code code;
    if (!on) {
        std::filesystem::remove(*file, code);
        if (code) {
            error = code.message();
            log::error("ERROR: Could not remove the login entry: " + error);
            return false;
        }
        log::info("Start at login switched off");
        return true;
    }
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code) {
        error = code.message();
        return false;
    }
    std::filesystem::create_directories(file->parent_path(), code);
    if (!replace_file(*file, login_entry_text(executable), error)) {
        log::error("ERROR: Could not write the login entry: " + error);
        return false;
    }
    // replace_file keeps files private; the desktop only needs to read the entry, so keep the
    // usual mode of a desktop entry.
    std::filesystem::permissions(
        *file,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
            std::filesystem::perms::group_read | std::filesystem::perms::others_read,
        code);
    log::info("Start at login switched on");
    return true;
}

bool started_at_login() {
    const char* value = std::getenv(kStartedAtLoginVariable);
    return value && std::string_view(value) == "1";
}

}  // namespace kvq::autorun
