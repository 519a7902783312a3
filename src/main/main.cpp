// Entry point: builds the desktop shell (tray, main window, bridge to the command table), runs
// start-up before the event loop, and ends the process through the exit routine on "Quit", on
// the end of the event loop, or on a quit signal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "connection/state.hpp"
#include "app/instance_lock.hpp"
#include "app/setup.hpp"
#include "app/shutdown.hpp"
#include "app/state.hpp"
#include "commands/command.hpp"
#include "commands/settings_window.hpp"
#include "core/events.hpp"
#include "core/logger.hpp"
#include "main/app_description.hpp"
#include "main/quit_signals.hpp"
#include "shell/single_instance.hpp"
#include "system_proxy/desktop_support.hpp"
#include "system_proxy/guardian_link.hpp"
#include "system_proxy/system_proxy.hpp"

namespace kvq::desktop {
namespace {

std::unique_ptr<shell::Shell> SHELL;
bool WINDOW_VISIBLE = true;  // whether the main window is shown; event-loop thread only

[[noreturn]] void exit_after_exit_routine() {
    run_exit_routine();
    std::fflush(nullptr);
    // Task threads may still be running: end without running static destructors under them.
    _exit(0);
}

void toggle_main_window() {
    if (WINDOW_VISIBLE)
        SHELL->hide(kMainWindow);
    else
        SHELL->show(kMainWindow);
    WINDOW_VISIBLE = !WINDOW_VISIBLE;
}

void on_tray(const std::string& id) {
    if (id == kTrayToggle) {
        log::info("Hide from tray");
        toggle_main_window();
    } else if (id == kTrayQuit) {
        log::info("Quit from tray");
        exit_after_exit_routine();
    }
}

bool on_close_requested(const std::string& label) {
    SHELL->hide(label);
    if (label == kMainWindow)
        WINDOW_VISIBLE = false;
    return true;
}

void on_loop_exit() {
    std::puts("Quit from RunEvent");
    exit_after_exit_routine();
}

void on_command(const std::string& name, const nlohmann::json& args, shell::Reply reply) {
    commands::dispatch(name, args, [reply](commands::Outcome outcome) {
        if (outcome.ok)
            reply.ok(outcome.value);
        else
            reply.err(outcome.value);
    });
}

void on_startup() {
    setup_or_exit();
    system_proxy::restore_stale_proxy();
    system_proxy::guardian::enable();
    connection::watch_cores();
    // Worked out once, off the window's thread, before the page first asks.
    std::thread([] { system_proxy::is_supported(); }).detach();
}

// A later launch of the program asks us to present the main window.
void present_main_window() {
    if (!SHELL)
        return;  // still starting: the window is about to be shown anyway
    log::info("Presenting the window for a second launch");
    SHELL->show(kMainWindow);
    WINDOW_VISIBLE = true;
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

// open_settings runs on a task thread; the windows live on the event-loop thread.
void install_settings_window_hooks() {
    commands::set_settings_window_shell({
        .create =
            [] {
                std::optional<std::string> error;
                shell::run_on_main_thread([&] { error = SHELL->create_window(settings_window()); });
                return error;
            },
        .show_existing =
            [] {
                bool shown = false;
                shell::run_on_main_thread([&] { shown = SHELL->show(kSettingsWindow); });
                return shown ? std::nullopt : std::optional<std::string>("no settings window");
            },
    });
}

shell::Hooks hooks() {
    shell::Hooks hooks;
    hooks.startup = on_startup;
    hooks.tray = on_tray;
    hooks.close_requested = on_close_requested;
    hooks.loop_exit = on_loop_exit;
    hooks.command = on_command;
    hooks.queries = {{"app_data_dir", [] { return nlohmann::json(app_dir().string()); }}};
    return hooks;
}

}  // namespace
}  // namespace kvq::desktop

int main() {
    using namespace kvq::desktop;
    if (!claim_uniqueness())
        return 0;
    // Watched from the first moment, acted on once the event loop runs.
    watch_quit_signals([](int signal_number) {
        kvq::log::info(std::string("Quit on signal SIG") + sigabbrev_np(signal_number));
        SHELL->quit();
    });
    std::string error;
    SHELL = shell::Shell::build(app_description(), hooks(), error);
    if (!SHELL) {
        std::fprintf(stderr, "Error building app: %s\n", error.c_str());
        return 1;
    }
    install_settings_window_hooks();
    kvq::events::set_sink(
        [](const std::string& name, const nlohmann::json& payload) { SHELL->emit(name, payload); });
    SHELL->run();
    return 0;
}
