// A thin desktop web-view shell over GTK 3 and WebKitGTK: windows made from settings and found by
// label, a tray icon with a menu, the UI's compiled-in files served on the app:// scheme, a
// message bridge from the page to one command handler, and the event loop with its hooks.
// It knows nothing of the product it shows: names, sizes and handlers come from its caller.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumbing/result.hpp"
#include "shell/bridge.hpp"
#include "shell/tray.hpp"

namespace shell {

struct Size {
    int width = 0;
    int height = 0;
};

struct WindowSettings {
    std::string label;
    std::string path;  // content path below the scheme's root, e.g. "" or "settings"
    std::string title;
    Size size{800, 600};
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    bool resizable = true;
    bool centred = false;
    bool shown = true;  // false: made (its page loads) but left hidden until shown
};

struct AppDescription {
    std::string name;
    std::string identifier;            // names the per-user data folder and the tray icon
    std::string ui_resource_root;      // GResource folder holding index.html and its files
    std::string window_icon_resource;  // GResource path of the window icon (PNG)
    // The tray icon's pictures by name (GResource paths of PNGs); the first shows at start.
    std::vector<TrayIcon> tray_icons;
    std::string link_scope;   // ECMAScript pattern an outside link must match to open
    std::string ui_host;      // pages load from app://<ui_host>/<path>
    std::string bridge_name;  // window.webkit.messageHandlers.<bridge_name>
    bool automation = false;  // let a WebDriver session drive the windows
    WindowSettings main_window;
    std::vector<TrayItem> tray_menu;
};

struct Hooks {
    std::function<void()> startup;                    // runs before the event loop
    std::function<void(const std::string& id)> tray;  // a tray menu entry was activated
    std::function<bool(const std::string& label)> close_requested;  // true cancels the close
    std::function<void()> loop_exit;                                // the event loop has ended
    std::function<void()> main_page_loaded;  // the main window's first page has loaded
    // Asked when the last shown window is hidden: after how many seconds hidden the windows'
    // web views are let go (made again when a window is shown), or nothing to keep them.
    std::function<std::optional<unsigned>()> release_hidden_views_after;
    std::function<void()> views_released;  // the last web view (and in the shipped build the
                                           // web context) has been let go
    CommandHandler command;                // a UI call through the bridge
    std::vector<Query> queries;            // the shell's own answers to the UI
};

enum class WindowFault { Exists };

class Shell {
  public:
    // Builds the shell: the web context, the main window (shown) and the tray icon, then runs
    // the start-up hook. A problem with the reason in its log on failure.
    static kvq::Result<std::unique_ptr<Shell>> build(AppDescription description, Hooks hooks);
    ~Shell();

    // Runs the event loop until quit() is called; then runs the loop-exit hook.
    void run();
    void quit();

    // Window operations, on the event-loop thread. create_window fails as WindowFault::Exists
    // when a window with the label already exists. A window whose web view was let go
    // while hidden gets a new one when shown, at the address its page was at; the page there
    // takes what the one before kept with the shell query "restored_page" (see view_release.hpp).
    kvq::Result<void, WindowFault> create_window(const WindowSettings& settings);
    bool show(const std::string& label);
    bool hide(const std::string& label);
    bool exists(const std::string& label) const;
    // Whether the main window is shown and has the keyboard focus; from any thread.
    bool main_window_in_view() const;

    // Tells every window's page about `name` (from any thread): a DOM CustomEvent of type
    // "<bridge_name>:<name>" with `payload` as its detail, dispatched on the page's window.
    void emit(const std::string& name, const nlohmann::json& payload);

    // The tray icon, for changes of its menu and title on the event-loop thread.
    Tray& tray();

    struct Impl;

  private:
    explicit Shell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Runs `work` on the event-loop thread and waits for it; runs it at once when called there.
void run_on_main_thread(const std::function<void()>& work);

// Runs `work` on the event-loop thread later, without waiting (safe under any lock).
void post_to_main_thread(std::function<void()> work);

}  // namespace shell
