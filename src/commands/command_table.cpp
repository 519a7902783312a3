// The command table: every name the UI can call, its kind, its arguments and its handler.
// Arguments are decoded in the order listed; handlers receive them in that order.
#include <string>

#include "autorun/connect_at_start.hpp"
#include "autorun/subscription_refresh.hpp"
#include "commands/autorun_settings.hpp"
#include "commands/command.hpp"
#include "commands/config_notice.hpp"
#include "commands/core_fetch.hpp"
#include "commands/cores.hpp"
#include "commands/import_commands.hpp"
#include "commands/log_lines.hpp"
#include "commands/preferences.hpp"
#include "commands/server_lists.hpp"
#include "commands/servers.hpp"
#include "commands/settings_window.hpp"
#include "commands/system_wide_settings.hpp"
#include "config/window_memory.hpp"
#include "failover/failover_setting.hpp"
#include "import/clash_config.hpp"
#include "notify/notify_setting.hpp"
#include "system_proxy/desktop_support.hpp"
#include "system_proxy/kde_proxy.hpp"
#include "system_wide/settings.hpp"
#include "traffic/meter.hpp"
#include "update/update_check.hpp"

namespace kvq::commands {
namespace {

const std::string& str(const Args& args, std::size_t i) {
    return std::get<std::string>(args[i]);
}

template <class R>
Outcome answer_of(const std::function<R()>& f) {
    if constexpr (std::is_void_v<R>) {
        f();
        return answer(nullptr);
    } else {
        return answer(Json(f()));
    }
}

// A handler with no arguments whose result converts to JSON.
template <class F>
Command task(const char* name, F f) {
    return {name, Kind::Task, {}, [f](AppContext&, const Args&) {
                return answer_of(std::function<decltype(f())()>(f));
            }};
}

// The same, for a handler that works on the context.
template <class F>
Command context_task(const char* name, F f) {
    return {name, Kind::Task, {}, [f](AppContext& context, const Args&) {
                return answer_of(std::function<decltype(f(context))()>([&] { return f(context); }));
            }};
}

// Null when there is nothing to say, else the text as the error value.
Outcome null_or_failure(const Result<void>& done) {
    return done ? answer(nullptr) : failure(done.problem().sentence);
}

// True, or the error value: false, or for a service that could not be reached at all
// {"kind": "unreachable", "sentence": why, for the user}, or for a refresh without a
// subscription {"kind": "no_subscription", "sentence": that there is none}.
Outcome import_outcome(const SubImport& imported) {
    return imported ? answer(true) : failure(xray::error_value(imported));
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
         [](AppContext&, const Args&) {
             auto sub = get_sub();
             return sub ? answer(*sub) : failure(false);
         }},
        task("get_selected_server", get_selected_server),
        {"set_selected_server", Kind::Task, {{"server", ArgType::String}},
         [](AppContext&, const Args& a) {
             set_selected_server(str(a, 0));
             return answer(nullptr);
         }},
        task("take_config_notice", take_config_notice),

        // Server lists and logs
        context_task("clear", clear),
        context_task("get_logs", get_logs),
        {"get_log_lines", Kind::Task, {{"before", ArgType::Int64}, {"max_lines", ArgType::Int32}},
         [](AppContext& c, const Args& a) {
             return answer(get_log_lines(c, std::get<std::int64_t>(a[0]), std::get<std::int32_t>(a[1])));
         }},
        {"get_manual_servers", Kind::Immediate, {},
         [](AppContext&, const Args&) { return answer(get_manual_servers()); }},
        {"delete_manual_server", Kind::Immediate, {{"server", ArgType::Index}},
         [](AppContext&, const Args& a) {
             delete_manual_server(std::get<std::uint64_t>(a[0]));
             return answer(nullptr);
         }},

        // Share links and subscriptions
        {"add_server", Kind::Task, {{"s", ArgType::String}},
         [](AppContext& c, const Args& a) { return add_server(c, str(a, 0)) ? answer(true) : failure(false); }},
        {"add_sub", Kind::Task, {{"sub", ArgType::String}},
         [](AppContext& c, const Args& a) { return import_outcome(add_sub(c, str(a, 0))); }},
        {"replace_sub", Kind::Task, {{"sub", ArgType::String}},
         [](AppContext& c, const Args& a) { return import_outcome(replace_sub(c, str(a, 0))); }},
        {"update_sub", Kind::Task, {},
         [](AppContext& c, const Args&) { return import_outcome(update_sub(c)); }},
        // The desktop program's timer runs this step by itself; tests call it through the runner.
        context_task("refresh_if_due", [](AppContext& c) { return std::string(autorun::name_of(autorun::refresh_if_due(c))); }),
        context_task("get_autorun", get_autorun),
        {"enable_start_at_login", Kind::Task, {}, [](AppContext&, const Args&) { return set_start_at_login(true); }},
        {"disable_start_at_login", Kind::Task, {}, [](AppContext&, const Args&) { return set_start_at_login(false); }},
        task("enable_connect_at_start", [] { autorun::set_connect_at_start(true); }),
        task("disable_connect_at_start", [] { autorun::set_connect_at_start(false); }),
        task("get_system_wide", get_system_wide),
        task("enable_system_wide", [] { system_wide::set_on(true); }),
        task("disable_system_wide", [] { system_wide::set_on(false); }),
        task("enable_system_wide_resolved", [] { system_wide::set_resolved(true); }),
        task("disable_system_wide_resolved", [] { system_wide::set_resolved(false); }),
        task("enable_kill_switch", [] { system_wide::set_kill_switch(true); }),
        task("disable_kill_switch", [] { system_wide::set_kill_switch(false); }),
        {"set_system_wide_udp", Kind::Task, {{"udp", ArgType::String}},
         [](AppContext&, const Args& a) { return set_system_wide_udp(str(a, 0)); }},
        {"set_system_wide_resolver", Kind::Task, {{"resolver", ArgType::String}},
         [](AppContext&, const Args& a) { return set_system_wide_resolver(str(a, 0)); }},
        task("get_free_hidden_window", window_memory::frees_hidden_window),
        task("enable_free_hidden_window", [] { window_memory::set_free_hidden_window(true); }),
        task("disable_free_hidden_window", [] { window_memory::set_free_hidden_window(false); }),
        task("get_failover", failover::switches),
        task("enable_failover", [] { failover::set_switches(true); }),
        task("disable_failover", [] { failover::set_switches(false); }),
        task("get_notifications", notify::notifies),
        task("enable_notifications", [] { notify::set_notifies(true); }),
        task("disable_notifications", [] { notify::set_notifies(false); }),

        // Connecting, proxy, desktop, servers, updates
        {"start", Kind::Task, {{"server", ArgType::String}},
         [](AppContext& c, const Args& a) { return answer(c.connection.start(str(a, 0))); }},
        context_task("stop", [](AppContext& c) { c.connection.stop(); }),
        context_task("get_connection", [](AppContext& c) { return c.connection.state(); }),
        context_task("get_traffic", [](AppContext& c) {
            const auto figures = c.connection.traffic();
            return figures ? traffic::figures_json(*figures) : Json(nullptr);
        }),
        task("check_auto_support", clash::check_auto_support),
        // A proxy that could not be set or put back is answered with what the user must know.
        {"set_proxy", Kind::Task, {}, [](AppContext& c, const Args&) { return null_or_failure(c.connection.set_proxy()); }},
        {"unset_proxy", Kind::Task, {}, [](AppContext& c, const Args&) { return null_or_failure(c.connection.unset_proxy()); }},
        // Worked out once per run; a task, so the window never waits for lsb_release.
        task("is_supported", system_proxy::is_supported),
        // Which settings page the manual-proxy notice names.
        task("is_plasma_desktop", system_proxy::is_plasma_session),
        context_task("check_update_required", [](AppContext& c) { return update::check_update_required(c.events); }),
        context_task("get_cores", get_cores),
        {"get_core", Kind::Task, {{"name", ArgType::String}},
         [](AppContext& c, const Args& a) { return get_core(c, str(a, 0)); }},
        {"cancel_core_fetch", Kind::Task, {{"name", ArgType::String}},
         [](AppContext&, const Args& a) { return answer(cancel_core_fetch(str(a, 0))); }},
        {"use_previous_core", Kind::Task, {{"name", ArgType::String}},
         [](AppContext& c, const Args& a) { return use_previous_core(c, str(a, 0)); }},
        context_task("check_core_updates", check_core_updates),
        task("get_servers", get_servers),
        {"test_servers", Kind::Task, {{"timeout", ArgType::Int32}},
         [](AppContext& c, const Args& a) { return answer(test_servers(c, std::get<std::int32_t>(a[0]))); }},
        {"test_real_delays", Kind::Task, {},
         [](AppContext& c, const Args&) {
             const Result<Json> list = test_real_delays(c);
             return list ? answer(*list) : failure(list.problem().sentence);
         }},

        // Windows
        {"open_settings", Kind::Task, {}, [](AppContext& c, const Args&) { return open_settings(c); }},
        {"read_clipboard", Kind::Task, {}, [](AppContext& c, const Args&) { return read_clipboard(c); }},
    };
    // clang-format on
    return table;
}

}  // namespace kvq::commands
