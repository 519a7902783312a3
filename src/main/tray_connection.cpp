#include "main/tray_connection.hpp"

#include <deque>
#include <mutex>

#include "commands/import_commands.hpp"
#include "commands/servers.hpp"
#include "config/config.hpp"
#include "connection/tray_actions.hpp"
#include "main/app_description.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/periodic_worker.hpp"
#include "servers/menu_choices.hpp"

namespace kvq::desktop {
namespace {

// The tray's actions, off the event-loop thread (a start blocks while the core comes up), one
// after another in the order they were clicked: a Disconnect clicked while a Connect still sets
// the proxy ends that connection once it is made.
class TrayActions {
  public:
    using Action = std::function<void()>;

    void add(Action action) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(action));
        }
        worker_.wake();
    }

    // Whether no action runs or waits.
    bool idle() {
        std::lock_guard lock(mutex_);
        return pending_.empty() && !running_;
    }

    static TrayActions& shared() {
        static TrayActions* instance = new TrayActions();  // actions may run while statics die
        return *instance;
    }

  private:
    PeriodicWorker::Pause run_next() {
        Action next;
        {
            std::lock_guard lock(mutex_);
            running_ = !pending_.empty();
            if (!running_)
                return PeriodicWorker::kUntilWoken;
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        next();
        return PeriodicWorker::Pause::zero();
    }

    std::mutex mutex_;
    std::deque<Action> pending_;  // guarded by mutex_
    bool running_ = false;        // guarded by mutex_
    PeriodicWorker worker_{"The tray's action",
                           {PeriodicWorker::kUntilWoken, PeriodicWorker::Pause::zero()},
                           [this] { return run_next(); }};
};

// The page shows what the window would have shown had the action been its own.
void tell_page(AppContext& context, const connection::ConnectResult& result) {
    if (auto news = connection::tray_news(result, context.connection.state()))
        context.events.emit("tray", *news);
}

// What the entry offers now, as the tray shows it; event-loop thread only.
bool entry_offers_disconnect = false;

// What the state line and the icon show; event-loop thread only.
struct ShownState {
    std::string line;  // without the rates
    Json state;
    Json traffic;  // the last figures of the connection serving, or null
    std::string icon;
};
ShownState shown_state;

void show_state_line(shell::Shell& shell) {
    const std::string text =
        connection::line_with_rates(shown_state.line, shown_state.state, shown_state.traffic);
    shell.tray().set_caption(kTrayStatus, text);
    shell.tray().set_title(text);
}

// A Connect clicked twice, or after the window connected meanwhile, leaves that connection be.
void connect(AppContext& context, const std::function<void()>& show_window) {
    if (connection::is_on(context.connection.state()))
        return;
    const auto result = connection::connect_selected(context.connection);
    if (result.outcome == connection::ConnectOutcome::NoServer)
        shell::post_to_main_thread(show_window);
    tell_page(context, result);
}

// The servers submenu as last shown; event-loop thread only. Built again only when it changed,
// so that a menu the user holds open is not taken away by a check of the connection.
std::vector<shell::TrayItem> shown_servers;

// Why a refresh failed, in the words of the home screen's notice.
std::string refresh_problem(const commands::SubImport& refreshed) {
    if (refreshed.failed_as(commands::SubFault::Unreachable))
        return refreshed.problem().sentence + " Your servers were kept as they were.";
    return "Subscription update failed: the service did not send a list of servers for it. "
           "Your servers were kept as they were.";
}

}  // namespace

void show_servers_in_tray(shell::Shell& shell, const Json& state) {
    const std::string connected = connection::connected_server(state);
    std::vector<shell::TrayItem> items;
    for (const auto& choice : servers::menu_choices(commands::known_delays_list(), connected))
        items.push_back(
            {kTrayServerPrefix + choice.server, choice.label, true, choice.server == connected});
    shell::post_to_main_thread([&shell, items = std::move(items)] {
        if (items == shown_servers)
            return;
        shown_servers = items;
        shell.tray().set_submenu(kTrayServers, items);
    });
}

void on_tray_server(AppContext& context, const std::string& server) {
    TrayActions::shared().add([&context, server] {
        const Json state = context.connection.state();
        if (member(state, "serving") == Json(true) && connection::connected_server(state) == server)
            return;
        tell_page(context, connection::connect_server(context.connection, server));
    });
}

void on_tray_refresh(AppContext& context, std::function<void(const std::string&)> failed) {
    TrayActions::shared().add([&context, failed = std::move(failed)] {
        log::info("Refresh subscription from tray");
        // Without a subscription there is nothing to refresh, which is no failure to tell.
        const auto refreshed = commands::update_sub(context);
        if (!refreshed && !refreshed.failed_as(commands::SubFault::NoSubscription))
            failed(refresh_problem(refreshed));
    });
}

void show_in_tray(shell::Shell& shell, const Json& state) {
    const std::string line = connection::status_line(state, *Config::read_shared());
    const std::string caption = connection::connect_caption(state);
    const bool on = connection::is_on(state);
    const connection::TrayIcon icon = connection::tray_icon(state);
    shell::post_to_main_thread([&shell, line, caption, on, state, icon] {
        entry_offers_disconnect = on;
        if (member(state, "serving") != Json(true))
            shown_state.traffic = nullptr;
        shown_state.line = line;
        shown_state.state = state;
        show_state_line(shell);
        shell.tray().set_caption(kTrayConnect, caption);
        if (std::exchange(shown_state.icon, icon.name) != icon.name)
            shell.tray().set_icon(icon.name, icon.meaning);
    });
}

void show_traffic_in_tray(shell::Shell& shell, const Json& traffic) {
    shell::post_to_main_thread([&shell, traffic] {
        if (member(shown_state.state, "serving") != Json(true))
            return;  // figures of a connection that ended meanwhile
        shown_state.traffic = traffic;
        show_state_line(shell);
    });
}

void on_tray_connect(AppContext& context, const std::function<void()>& show_window) {
    if (entry_offers_disconnect)
        TrayActions::shared().add([&context] { connection::disconnect(context.connection); });
    else
        TrayActions::shared().add([&context, show_window] { connect(context, show_window); });
}

void connect_like_tray(AppContext& context, const std::function<void()>& show_window) {
    if (connection::is_on(context.connection.state()) || !TrayActions::shared().idle())
        return;
    TrayActions::shared().add([&context, show_window] { connect(context, show_window); });
}

}  // namespace kvq::desktop
