#include "autorun/login_entry.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "plumbing/atomic_file.hpp"
#include "plumbing/companion.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/text.hpp"

namespace kvq::autorun {
namespace {

constexpr const char* kEntryName = "com.kvq.dev.desktop";
constexpr const char* kProgramName = "kvq";

bool is_control(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// One Exec argument: every % doubled (a single one starts a field code such as %f, which the
// launcher would replace), then quoted when it holds a reserved character, with the double
// quote, backtick, dollar sign and backslash escaped inside the quotes.
std::string exec_argument(std::string_view word) {
    const std::string text = replace_all(word, "%", "%%");
    if (text.find_first_of(" \t\n\r\"'\\><~|&;$*?#()`") == std::string::npos && !text.empty())
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// Exec is itself a string value, whose escapes a reader undoes first: a backslash is doubled and
// line feeds, tabs and carriage returns are written as \n, \t and \r.
std::string string_value(std::string_view text) {
    std::string value;
    for (char c : text) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            default:
                value += c;
        }
    }
    return value;
}

// Why `program` cannot be the program of an Exec line that runs exactly that file, if it cannot.
std::optional<std::string> unwritable(const std::string& program) {
    const std::string named = "the program's path " + to_utf8_lossy(program);
    if (!is_valid_utf8(program))
        return named + " is not valid UTF-8, which a desktop entry cannot hold";
    if (program.find('=') != std::string::npos)
        return named + " holds '=', which the program of a desktop entry may not hold";
    // Written as %%, as the format wants, the launchers (GLib's, systemd's) look for a program
    // by that name before they undo it, and run nothing; a single % is a field code.
    if (program.find('%') != std::string::npos)
        return named + " holds '%', which desktop launchers do not run faithfully";
    for (char c : program)
        if (is_control(c) && c != '\n' && c != '\t' && c != '\r')
            return named + " holds a control character, which a desktop entry cannot hold";
    return std::nullopt;
}

std::optional<std::string> exec_value(const std::filesystem::path& program, std::string& error) {
    if (auto problem = unwritable(program.string())) {
        error = *problem;
        return std::nullopt;
    }
    return string_value(exec_argument(program.string()) + " " + kStartedAtLoginArgument);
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

// The entry is there and a launcher would run it at login (whatever it runs).
bool entry_enabled(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) && entry_value(file, "Hidden") != "true" &&
           entry_value(file, "X-GNOME-Autostart-enabled") != "false";
}

// What the entry's Exec must say now, or nothing (with the reason) when it cannot be written.
Result<std::string> wanted_exec() {
    const Result<std::filesystem::path> program = desktop_program();
    if (!program)
        return program.problem();
    std::string error;
    if (auto exec = exec_value(*program, error))
        return std::move(*exec);
    return fail({}, error);
}

Result<void> write_entry(const std::filesystem::path& file) {
    const Result<std::filesystem::path> program = desktop_program();
    const Result<std::string> text = program ? login_entry_text(*program) : program.problem();
    if (!text)
        return text.problem();
    std::error_code code;
    std::filesystem::create_directories(file.parent_path(), code);
    if (Result<void> written = replace_file(file, *text); !written)
        return written;
    // replace_file keeps files private; the desktop only needs to read the entry, so keep the
    // usual mode of a desktop entry.
    std::filesystem::permissions(
        file,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
            std::filesystem::perms::group_read | std::filesystem::perms::others_read,
        code);
    return {};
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

Result<std::filesystem::path> desktop_program() {
    // The folder's path stays right when the running file was replaced or removed, where
    // /proc/self/exe names "…/kvq (deleted)".
    const Result<std::filesystem::path> folder = companion::executable_dir();
    if (!folder)
        return folder.problem();
    const auto program = *folder / kProgramName;
    std::error_code code;
    if (!std::filesystem::is_regular_file(program, code) || ::access(program.c_str(), X_OK) != 0)
        return fail({}, "KVQ VPN's program is no longer at " + to_utf8_lossy(program.string()));
    return program;
}

bool starts_at_login() {
    const auto file = login_entry_path();
    if (!file || !entry_enabled(*file))
        return false;
    const Result<std::string> wanted = wanted_exec();
    return wanted && entry_value(*file, "Exec") == *wanted;
}

Result<std::string> login_entry_text(const std::filesystem::path& program) {
    std::string error;
    const auto exec = exec_value(program, error);
    if (!exec)
        return fail({}, error);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=KVQ VPN\n"
           "Comment=Starts KVQ VPN in the tray when you log in\n"
           "Exec=" +
           *exec +
           "\n"
           "Icon=com.kvq.dev\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Result<void> set_start_at_login(bool on) {
    const auto file = login_entry_path();
    if (!file)
        return fail({},
                    "there is no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)");
    if (!on) {
        std::error_code code;
        std::filesystem::remove(*file, code);
        if (code) {
            log::error("ERROR: Could not remove the login entry: " + code.message());
            return fail({}, code.message());
        }
        log::info("Start at login switched off");
        return {};
    }
    if (Result<void> written = write_entry(*file); !written) {
        log::error("ERROR: Could not write the login entry: " + written.problem().log);
        return written;
    }
    log::info("Start at login switched on");
    return {};
}

void renew_login_entry() {
    const auto file = login_entry_path();
    if (!file || !entry_enabled(*file))
        return;
    const Result<std::string> wanted = wanted_exec();
    if (wanted && entry_value(*file, "Exec") == *wanted)
        return;
    const Result<void> renewed = wanted ? write_entry(*file) : wanted.problem();
    if (!renewed) {
        log::error("ERROR: The login entry starts something else and could not be renewed: " +
                   renewed.problem().log);
        return;
    }
    log::info("The login entry was renewed for the program as it is now");
}

bool started_at_login(int argc, const char* const argv[]) {
    return argc == 2 && std::string_view(argv[1]) == kStartedAtLoginArgument;
}

}  // namespace kvq::autorun
