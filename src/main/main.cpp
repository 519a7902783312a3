// Entry point: builds the desktop shell (tray, main window, bridge to the command table), runs
// start-up before the event loop, and ends the process through the exit routine on "Quit", on
// the end of the event loop, or on a quit signal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/exit_routine.hpp"
#include "app/instance_lock.hpp"
#include "app/setup.hpp"
#include "autorun/connect_at_start.hpp"
#include "autorun/login_entry.hpp"
#include "autorun/subscription_refresh.hpp"
#include "commands/command.hpp"
#include "config/window_memory.hpp"
#include "failover/failover.hpp"
#include "main/app_description.hpp"
#include "main/daily_update_check.hpp"
#include "main/desktop_notes.hpp"
#include "main/idle_trim.hpp"
#include "main/quit_signals.hpp"
#include "main/test_hooks.hpp"
#include "main/tray_connection.hpp"
#include "plumbing/jobs.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/mapped_file_pages.hpp"
#include "shell/clipboard.hpp"
#include "shell/single_instance.hpp"
#include "shell/system_watch.hpp"
#include "shell/tray_host.hpp"
#include "system_proxy/desktop_support.hpp"
#include "system_proxy/guardian_link.hpp"

namespace kvq::desktop {
namespace {

// The desktop program's parts, wired once in main(): the shell with its windows and tray, and the
// back end's context, which start-up builds.
struct Desktop {
    std::unique_ptr<shell::Shell> shell;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<shell::SystemWatch> system_watch;
    std::unique_ptr<autorun::RefreshTimer> refresh_timer;
    std::unique_ptr<DesktopNotes> notes;
    std::unique_ptr<DailyUpdateCheck> update_check;
    bool window_visible = true;  // WINDOW_VISIBLE: whether the main window is shown; loop thread
};

Desktop desktop;

[[noreturn]] void exit_after_exit_routine() {
    if (desktop.context)
        exit_routine(*desktop.context);
    std::fflush(nullptr);
    // Task threads may still be running: end without running static destructors under them.
    _exit(0);
}

void show_main_window() {
    desktop.shell->show(kMainWindow);
    desktop.window_visible = true;
    if (desktop.notes)
        desktop.notes->window_shown();
}

void toggle_main_window() {
    if (!desktop.window_visible)
        return show_main_window();
    desktop.shell->hide(kMainWindow);
    desktop.window_visible = false;
}

void on_tray(const std::string& id) {
    if (id == kTrayToggle) {
        log::info(log_texts::app::kShowHideFromTray);
        toggle_main_window();
    } else if (id == kTrayConnect) {
        on_tray_connect(*desktop.context, show_main_window);
    } else if (id.starts_with(kTrayServerPrefix)) {
        on_tray_server(*desktop.context, id.substr(std::strlen(kTrayServerPrefix)));
    } else if (id == kTrayRefresh) {
        on_tray_refresh(*desktop.context, [](const std::string& reason) {
            desktop.notes->notifier().refresh_failed(reason);
        });
    } else if (id == kTrayQuit) {
        log::info(log_texts::app::kQuitFromTray);
        exit_after_exit_routine();
    }
}

bool on_close_requested(const std::string& label) {
    desktop.shell->hide(label);
    if (label == kMainWindow)
        desktop.window_visible = false;
    return true;
}

void on_loop_exit() {
    std::puts(log_texts::app::kLoopEnded);
    exit_after_exit_routine();
}

// The tray's servers follow the connection, the list and the delays measured (a real-delay test
// once it has ended).
bool changes_tray_servers(const std::string& event, const nlohmann::json& payload) {
    return event == "connection" || event == "servers" || event == "server_delays" ||
           (event == "real_delay" && payload.is_object() &&
            payload.value("running", true) == false);
}

void on_command(const std::string& name, const nlohmann::json& args, shell::Reply reply) {
    call_started();
    commands::dispatch(*desktop.context, name, args, [reply](commands::Outcome outcome) {
        if (outcome.ok)
            reply.ok(outcome.value);
        else
            reply.err(outcome.value);
        call_answered();
    });
}

// open_settings runs on a task thread; the windows live on the event-loop thread. Closing the
// settings window only hides it, so a later open shows the same one again.
kvq::Result<void> open_settings_window() {
    kvq::Result<void> opened;
    shell::run_on_main_thread([&] {
        if (desktop.shell->exists(kSettingsWindow)) {
            if (!desktop.shell->show(kSettingsWindow))
                opened = kvq::fail({}, "the settings window could not be shown");
        } else {
            if (const auto made = desktop.shell->create_window(settings_window()); !made)
                opened = kvq::fail({}, made.problem().sentence);
        }
    });
    return opened;
}

void on_startup() {
    desktop.context = setup_or_exit();
    AppContext& context = *desktop.context;
    context.windows.open_settings = open_settings_window;
    context.windows.clipboard_text = shell::clipboard_text;
    desktop.notes = std::make_unique<DesktopNotes>(
        context, [] { return desktop.shell && desktop.shell->main_window_in_view(); },
        show_main_window);
    failover::follow_checks(context, test_failover_hold(failover::kHold));
    context.events.set_sink([](const std::string& name, const nlohmann::json& payload) {
        desktop.shell->emit(name, payload);
        if (name == "connection")
            show_in_tray(*desktop.shell, payload);
        if (name == "traffic")
            show_traffic_in_tray(*desktop.shell, payload);
        if (changes_tray_servers(name, payload))
            show_servers_in_tray(*desktop.shell, name == "connection"
                                                     ? payload
                                                     : desktop.context->connection.state());
        desktop.notes->notifier().on_event(name, payload);
    });
    // Beside the page's first load instead of before it; the proxy commands wait for it.
    context.connection.restore_stale_proxy_in_background();
    system_proxy::guardian::enable();
    context.connection.watch();
    set_test_check_period(context.connection);
    set_test_answer_limit(context.connection);
    autorun::renew_login_entry();
    desktop.system_watch =
        shell::SystemWatch::start([] { desktop.context->connection.check_now(); },
                                  [] {
                                      log::info("Resumed from suspend");
                                      desktop.context->connection.check_now();
                                  });
    desktop.refresh_timer = std::make_unique<autorun::RefreshTimer>(context);
    desktop.update_check = std::make_unique<DailyUpdateCheck>(
        context, test_update_check_period(DailyUpdateCheck::kPeriod));
}

// Once the shell exists (the connecting state goes out as an event) and before the event loop
// runs (the page's first command comes after it, so it sees the connection under way).
void begin_connect_at_start() {
    AppContext& context = *desktop.context;
    if (auto server = autorun::begin_connect_at_start(context))
        start_job("Connect at start", [&context, server = *server] {
            if (!autorun::connect_at_start(context, server))
                desktop.notes->notifier().connect_at_start_failed(context.connection.state());
        });
}

void on_main_page_loaded() {
    log::info("The window's page has loaded");
    // Worked out once, off the window's thread, before the page first asks; after the first
    // page, whose start it would otherwise slow down (lsb_release is a shell script).
    start_job("Looking at the desktop's proxy support", [] { system_proxy::is_supported(); });
}

// Started at login, the program waits in the tray; but only where a tray shows it, or nothing
// would be left to open it with.
bool starts_in_tray(int argc, const char* const argv[]) {
    return autorun::started_at_login(argc, argv) && shell::tray_host_present();
}

// A later launch of the program asks us to present the main window.
void present_main_window() {
    if (!desktop.shell)
        return;  // still starting: the window is about to be shown anyway
    log::info("Presenting the window for a second launch");
    show_main_window();
}

// True when this run is the one instance. Decided before the log, the proxy or config.json are
// touched; a second launch has asked the first to present itself and changes nothing.
bool claim_uniqueness() {
    const auto instance = shell::claim_instance(kAppIdentifier, present_main_window);
    if (instance == shell::Instance::Remote)
        return false;
    // The bus name or its absence decided nothing about the data folder: its lock does.
    const auto data_dir = resolve_data_dir();
    const InstanceClaim claim = data_dir ? claim_instance_lock(*data_dir) : InstanceClaim{};
    if (claim.result == InstanceClaim::Result::AlreadyRunning) {
        std::puts("KVQ VPN is already running.");
        return false;
    }
    if (claim.result == InstanceClaim::Result::Failed) {
        std::fprintf(stderr, "ERROR: %s\n", claim.problem.c_str());
        std::exit(1);
    }
    return true;
}

shell::Hooks hooks() {
    shell::Hooks hooks;
    hooks.startup = on_startup;
    hooks.tray = on_tray;
    hooks.close_requested = on_close_requested;
    hooks.loop_exit = on_loop_exit;
    hooks.main_page_loaded = on_main_page_loaded;
    hooks.release_hidden_views_after = window_memory::hidden_window_release_seconds;
    hooks.views_released = [] {
        let_go_of_engine_memory_soon([] { return desktop.window_visible; });
    };
    hooks.command = on_command;
    hooks.queries = {{"app_data_dir", [](WebKitWebView*) {
                          return nlohmann::json(desktop.context->data_dir().string());
                      }}};
    return hooks;
}

}  // namespace
}  // namespace kvq::desktop

int main(int argc, char* argv[]) {
    using namespace kvq::desktop;
    kvq::remember_startup_objects();
    if (!claim_uniqueness())
        return 0;
    // Watched from the first moment, acted on once the event loop runs.
    watch_quit_signals([](int signal_number) {
        kvq::log::info(std::string("Quit on signal SIG") + sigabbrev_np(signal_number));
        desktop.shell->quit();
    });
    auto description = app_description();
    if (starts_in_tray(argc, argv)) {
        description.main_window.shown = false;
        desktop.window_visible = false;
    }
    auto built = shell::Shell::build(std::move(description), hooks());
    if (!built) {
        std::fprintf(stderr, "%s: %s\n", kvq::log_texts::app::kShellNotBuilt,
                     built.problem().log.c_str());
        return 1;
    }
    desktop.shell = std::move(*built);
    begin_connect_at_start();
    show_in_tray(*desktop.shell, desktop.context->connection.state());
    show_servers_in_tray(*desktop.shell, desktop.context->connection.state());
    desktop.shell->run();
    return 0;
}
