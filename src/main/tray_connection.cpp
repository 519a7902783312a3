#include "main/tray_connection.hpp"

#include <atomic>
#include <thread>

#include "config/config.hpp"
#include "connection/tray_actions.hpp"
#include "main/app_description.hpp"
#include "system_proxy/desktop_support.hpp"

namespace kvq::desktop {
namespace {

// One tray action at a time; a click while one runs is ignored.
std::atomic<bool> tray_action_running = false;

// The page shows what the window would have shown had the action been its own.
void tell_page(AppContext& context, const connection::TrayConnectOutcome& result) {
    if (auto news = connection::tray_news(result, context.connection.state()))
        context.events.emit("tray", *news);
}

}  // namespace

void show_in_tray(shell::Shell& shell, const Json& state) {
    const std::string line = connection::status_line(state, *Config::read_shared());
    const std::string caption = connection::connect_caption(state);
    shell::post_to_main_thread([&shell, line, caption] {
        shell.tray().set_caption(kTrayStatus, line);
        shell.tray().set_caption(kTrayConnect, caption);
        shell.tray().set_title(line);
    });
}

namespace {

// Off the event-loop thread: a start blocks while the core comes up.
void run_tray_action(AppContext& context, bool disconnect,
                     const std::function<void()>& show_window) {
    std::thread([&context, disconnect, show_window] {
        if (disconnect) {
            connection::disconnect(context.connection);
        } else {
            const auto result =
                connection::connect_selected(context.connection, system_proxy::is_supported());
            if (result.outcome == connection::TrayConnect::NoServer)
                shell::post_to_main_thread(show_window);
            tell_page(context, result);
        }
        tray_action_running = false;
    }).detach();
}

}  // namespace

void on_tray_connect(AppContext& context, const std::function<void()>& show_window) {
    if (tray_action_running.exchange(true))
        return;
    run_tray_action(context, connection::is_on(context.connection.state()), show_window);
}

void connect_like_tray(AppContext& context, const std::function<void()>& show_window) {
    if (connection::is_on(context.connection.state()) || tray_action_running.exchange(true))
        return;
    run_tray_action(context, false, show_window);
}

}  // namespace kvq::desktop
