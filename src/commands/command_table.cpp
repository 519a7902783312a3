// The command table: every name the UI can call, its kind, its arguments and its handler.
// Arguments are decoded in the order listed; handlers receive them in that order.
#include <string>

#include "commands/command.hpp"
#include "commands/config_notice.hpp"
#include "commands/connection.hpp"
#include "commands/import_commands.hpp"
#include "commands/log_lines.hpp"
#include "commands/preferences.hpp"
#include "commands/server_lists.hpp"
#include "commands/servers.hpp"
#include "commands/settings_window.hpp"
#include "commands/update_check.hpp"
#include "import/clash_config.hpp"
#include "system_proxy/desktop_support.hpp"
#include "system_proxy/kde_proxy.hpp"
#include "system_proxy/system_proxy.hpp"

namespace kvq::commands {
namespace {

const std::string& str(const Args& args, std::size_t i) {
    return std::get<std::string>(args[i]);
}

// A handler with no arguments whose result converts to JSON.
template <class F>
Command task(const char* name, F f) {
    return {name, Kind::Task, {}, [f](const Args&) {
                if constexpr (std::is_void_v<decltype(f())>) {
                    f();
                    return answer(nullptr);
                } else {
                    return answer(Json(f()));
                }
            }};
}

}  // namespace

const std::vector<Command>& command_table() {
    // One entry per command reads best as a table.
    // clang-format off
    static const std::vector<Command> table = {
        // Preferences and selection
        task("is_clash", is_clash),
        task("enable_clash", enable_clash),
        task("disable_clash", disable_clash),
        task("is_tun", is_tun),
        task("enable_tun", enable_tun),
        task("disable_tun", disable_tun),
        task("check_permissions", check_permissions),
        task("get_new", get_new),
        {"get_sub", Kind::Task, {},
         [](const Args&) {
             auto sub = get_sub();
             return sub ? answer(*sub) : failure(false);
         }},
        task("get_selected_server", get_selected_server),
        {"set_selected_server", Kind::Task, {{"server", ArgType::String}},
         [](const Args& a) {
             set_selected_server(str(a, 0));
             return answer(nullptr);
         }},
        task("take_config_notice", take_config_notice),

        // Server lists and logs
        task("clear", clear),
        task("get_logs", get_logs),
        {"get_log_lines", Kind::Task, {{"before", ArgType::Int64}, {"max_lines", ArgType::Int32}},
         [](const Args& a) {
             return answer(get_log_lines(std::get<std::int64_t>(a[0]), std::get<std::int32_t>(a[1])));
         }},
        {"get_manual_servers", Kind::Immediate, {},
         [](const Args&) { return answer(get_manual_servers()); }},
        {"delete_manual_server", Kind::Immediate, {{"server", ArgType::Index}},
         [](const Args& a) {
             delete_manual_server(std::get<std::uint64_t>(a[0]));
             return answer(nullptr);
         }},

        // Share links and subscriptions
        {"add_server", Kind::Task, {{"s", ArgType::String}},
         [](const Args& a) { return add_server(str(a, 0)) ? answer(true) : failure(false); }},
        {"add_sub", Kind::Task, {{"sub", ArgType::String}},
         [](const Args& a) { return add_sub(str(a, 0)) ? answer(true) : failure(false); }},
        {"replace_sub", Kind::Task, {{"sub", ArgType::String}},
         [](const Args& a) { return replace_sub(str(a, 0)) ? answer(true) : failure(false); }},
        {"update_sub", Kind::Task, {},
         [](const Args&) { return update_sub() ? answer(true) : failure(false); }},

        // Connecting, proxy, desktop, servers, updates
        {"start", Kind::Task, {{"server", ArgType::String}},
         [](const Args& a) { return answer(start(str(a, 0))); }},
        task("stop", stop),
        task("get_connection", get_connection),
        task("check_auto_support", clash::check_auto_support),
        task("set_proxy", set_proxy),
        task("unset_proxy", system_proxy::unset_proxy),
        // Worked out once per run; a task, so the window never waits for lsb_release.
        task("is_supported", system_proxy::is_supported),
        // Which settings page the manual-proxy notice names.
        task("is_plasma_desktop", system_proxy::is_plasma_session),
        task("check_update_required", check_update_required),
        task("get_servers", get_servers),
        {"test_servers", Kind::Task, {{"timeout", ArgType::Int32}},
         [](const Args& a) { return answer(test_servers(std::get<std::int32_t>(a[0]))); }},

        // Windows
        {"open_settings", Kind::Task, {}, [](const Args&) { return open_settings(); }},
    };
    // clang-format on
    return table;
}

}  // namespace kvq::commands
