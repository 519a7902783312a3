// The shell's own state, shared by its source files: the web context and the windows by label,
// each with its view (or what is kept of it while it is let go) and its end of the bridge.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <map>

#include "shell/gobject_ptr.hpp"
#include "shell/navigation.hpp"
#include "shell/shell.hpp"
#include "shell/view_release.hpp"
#include "shell/web_context.hpp"

namespace shell {

struct WindowRecord {
    GtkWidget* window = nullptr;    // owned by GTK's toplevel list; never destroyed while we run
    WebKitWebView* view = nullptr;  // null while let go
    BridgeLinkPtr bridge;
    std::string uri;  // the window's own page
    ViewMemory memory;
};

struct Shell::Impl {
    AppDescription description;
    Hooks hooks;
    BridgeConfig bridge;
    NavigationRules navigation;
    ContextOptions context_options;
    g_object_ptr<WebKitWebContext> context;  // null while no view exists (shipped build)
    g_object_ptr<WebKitSettings> settings;
    g_object_ptr<GdkPixbuf> window_icon;
    std::map<std::string, WindowRecord> windows;
    std::unique_ptr<Tray> tray;
    std::atomic<bool> main_in_view = false;  // shown and focused, read from any thread

    ReleaseTimer release_timer;

    kvq::Result<void, WindowFault> create_window(const WindowSettings& settings);
    WebKitWebView* create_view(WebKitWebView* related, BridgeLinkPtr& bridge);
    void attach_view(WindowRecord& record, const std::string& uri);
    WebKitWebView* any_view() const;
    void arm_release();
    void release_views();
    void release_view(const std::string& label, nlohmann::json state);
    void let_engine_go();
    nlohmann::json restored_page(WebKitWebView* asking);
};

}  // namespace shell
