/*
 * Makes the GTK windows, their web views and the tray icon, and carries work and events to the
 * event-loop thread. Shell::build fills one heap-allocated Impl, makes the main window and the
 * tray, then runs the start-up hook; run() blocks until quit(). Windows stay in a map by label
 * even while their view is let go: show() makes a missing view again. Signal handlers and lambdas
 * hold raw pointers to the Impl, so it must not move.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <future>
#include <map>

#include "shell/gobject_ptr.hpp"
#include "shell/navigation.hpp"
#include "shell/page_events.hpp"
#include "shell/script_dialogs.hpp"
#include "shell/shell_impl.hpp"
#include "shell/ui_scheme.hpp"
#include "shell/web_context.hpp"
#include "shell/window_focus.hpp"

namespace shell {

namespace {

struct CloseSite {
    Shell::Impl* impl;
    std::string label;
};

// TRUE stops GTK's default handling, which would destroy the window. With no hook set, or one that
// returns false, the default goes ahead.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* site = static_cast<CloseSite*>(data);
    const auto& handler = site->impl->hooks.close_requested;
    return handler && handler(site->label) ? TRUE : FALSE;
}

void apply_geometry(GtkWindow* window, const WindowSettings& settings) {
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_default_size(window, settings.size.width, settings.size.height);
    gtk_window_set_resizable(window, settings.resizable);
    // GTK reads only the fields whose flag is in `hints`. With a minimum of 400 by 300 and no
    // maximum, just GDK_HINT_MIN_SIZE is set and the zero maximum is ignored.
    GdkGeometry geometry{};
    int hints = 0;
    if (settings.min_size) {
        geometry.min_width = settings.min_size->width;
        geometry.min_height = settings.min_size->height;
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (settings.max_size) {
        geometry.max_width = settings.max_size->width;
        geometry.max_height = settings.max_size->height;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));
    if (settings.centred)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
}

void on_main_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    // Disconnected before the hook runs, so later loads in this view do not call it again.
    g_signal_handlers_disconnect_by_func(view, gpointer(on_main_load_changed), data);
    const auto& hook = static_cast<Shell::Impl*>(data)->hooks.main_page_loaded;
    if (hook)
        hook();
}

// On failure returns an empty string and sets `error`; on success `error` is left untouched, so
// the caller passes an empty one and tests it afterwards.
std::string read_resource(const std::string& path, std::string& error) {
    g_error_ptr failure;
    g_bytes_ptr bytes(
        g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, failure.out()));
    if (!bytes) {
        error = failure->message;
        return {};
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data, size);
}

}  // namespace

// A view made with a related view shares that view's web process, and takes its context and
// whether automation controls it from that view.
WebKitWebView* Shell::Impl::create_view(WebKitWebView* related, BridgeLinkPtr& bridge_link) {
    // One content manager per view, so the bridge always knows which view is calling.
    g_object_ptr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    auto* view = WEBKIT_WEB_VIEW(
        related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                               settings.get(), "user-content-manager", content.get(), nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "settings",
                               settings.get(), "user-content-manager", content.get(),
                               "is-controlled-by-automation", description.automation ? TRUE : FALSE,
                               nullptr));
    // The bridge and the navigation policy get the addresses of Impl members, which build() fills
    // before it makes the first window.
    bridge_link = attach_bridge(content.get(), view, &bridge);
    attach_navigation_policy(view, &navigation);
    reload_when_web_process_ends(view);
    attach_script_dialogs(view, description.name);
    return view;
}

kvq::Result<void, WindowFault> Shell::Impl::create_window(const WindowSettings& settings) {
    if (windows.count(settings.label))
        return kvq::fail(WindowFault::Exists,
                         "a window with the label `" + settings.label + "` already exists");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    apply_geometry(GTK_WINDOW(window), settings);
    if (window_icon)
        gtk_window_set_icon(GTK_WINDOW(window), window_icon.get());
    g_signal_connect_data(
        window, "delete-event", G_CALLBACK(on_delete_event), new CloseSite{this, settings.label},
        [](gpointer data, GClosure*) { delete static_cast<CloseSite*>(data); }, GConnectFlags(0));

    // Every later window's page runs in the main window's web process: one process, not one
    // per window, stays in memory all day. That process starts with the main window, before the
    // program's own threads do, the only time its environment may be changed safely.
    const bool first = windows.empty();
    // This lookup inserts the record, so `first` has to be read before it. References into a
    // std::map stay valid when other windows are added.
    WindowRecord& record = windows[settings.label];
    record.window = window;
    record.uri = std::string(kUiScheme) + "://" + description.ui_host + "/" + settings.path;
    if (first)
        with_web_process_environment([&] { attach_view(record, record.uri); });
    else
        attach_view(record, record.uri);
    // In both cases the view itself is made visible, so show() later needs to show only the
    // window.
    if (settings.shown)
        gtk_widget_show_all(window);
    else
        gtk_widget_show(GTK_WIDGET(record.view));  // the window itself stays hidden until shown
    if (settings.label == description.main_window.label)
        follow_in_view(window, &main_in_view);
    return {};
}

kvq::Result<std::unique_ptr<Shell>> Shell::build(AppDescription description, Hooks hooks) {
    // WebDriver takes its screenshots from composited views; the shipped program draws without
    // GL, so GTK need not load a GL driver to pick its visuals either.
    const bool composited = description.automation;
    // Set before GTK is initialised, or it would come too late; FALSE keeps a value already in the
    // environment.
    if (!composited)
        g_setenv("GDK_GL", "disable", FALSE);
    if (!gtk_init_check(nullptr, nullptr))
        return kvq::fail({}, "cannot open the display");
    auto impl = std::make_unique<Impl>();
    impl->description = std::move(description);
    impl->hooks = std::move(hooks);
    const AppDescription& app = impl->description;
    g_set_application_name(app.name.c_str());
    // Moving the unique_ptr into the Shell at the end leaves the Impl at the same address, so this
    // pointer stays good.
    Impl* raw = impl.get();
    impl->bridge = {app.bridge_name, kUiScheme, impl->hooks.command, impl->hooks.queries};
    impl->bridge.queries.push_back(
        {"restored_page", [raw](WebKitWebView* asking) { return raw->restored_page(asking); }});
    impl->navigation = {kUiScheme, app.link_scope};

    // The options point at a string inside the Impl. The lambda looks the main view up when
    // called, because no window exists yet and the view can be replaced later.
    impl->context_options = {
        app.identifier, app.name, &app.ui_resource_root, app.automation, composited, [raw] {
            return raw->windows[raw->description.main_window.label].view;
        }};
    impl->context = create_web_context(impl->context_options);
    impl->settings = create_view_settings(!composited);
    // A missing icon is not an error: the pointer is then null and create_window() sets no icon.
    impl->window_icon = g_object_ptr<GdkPixbuf>(
        gdk_pixbuf_new_from_resource(app.window_icon_resource.c_str(), nullptr));

    if (const auto made = impl->create_window(app.main_window); !made)
        return kvq::fail({}, made.problem().sentence);
    g_signal_connect(impl->windows[app.main_window.label].view, "load-changed",
                     G_CALLBACK(on_main_load_changed), raw);
    // The description gives each picture as a resource path, while Tray::create() takes the PNG
    // bytes in the same field. One unreadable picture fails the whole build.
    std::vector<TrayIcon> tray_icons;
    for (const TrayIcon& icon : app.tray_icons) {
        std::string error;
        tray_icons.push_back({icon.name, read_resource(icon.png, error)});
        if (!error.empty())
            return kvq::fail({}, error);
    }
    auto tray = Tray::create(app.identifier, app.name, tray_icons, app.tray_menu, impl->hooks.tray);
    if (!tray)
        return tray.problem();
    impl->tray = std::move(*tray);
    // The main window and the tray exist by now, but the Shell is constructed only after this hook
    // returns.
    if (impl->hooks.startup)
        impl->hooks.startup();
    if (!app.main_window.shown)
        impl->arm_release();
    return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Shell::~Shell() = default;

void Shell::run() {
    gtk_main();
    if (impl_->hooks.loop_exit)
        impl_->hooks.loop_exit();
}

void Shell::quit() {
    gtk_main_quit();
}

kvq::Result<void, WindowFault> Shell::create_window(const WindowSettings& settings) {
    return impl_->create_window(settings);
}

// Returns false for an unknown label. A pending release is cancelled first, so it cannot take away
// the view needed here; a new view opens at the remembered address, or at the window's own page if
// there is none.
bool Shell::show(const std::string& label) {
    auto found = impl_->windows.find(label);
    if (found == impl_->windows.end())
        return false;
    WindowRecord& record = found->second;
    impl_->release_timer.disarm();
    if (!record.view) {
        impl_->attach_view(record, record.memory.uri.empty() ? record.uri : record.memory.uri);
        gtk_widget_show(GTK_WIDGET(record.view));
    }
    gtk_widget_show(record.window);
    gtk_window_present(GTK_WINDOW(record.window));
    return true;
}

bool Shell::hide(const std::string& label) {
    auto found = impl_->windows.find(label);
    if (found == impl_->windows.end())
        return false;
    gtk_widget_hide(found->second.window);
    impl_->arm_release();
    return true;
}

bool Shell::exists(const std::string& label) const {
    return impl_->windows.count(label) != 0;
}

// The payload is copied into a heap object that the callback owns, since the caller may return
// before the callback runs. With the bridge name `demo`, the event `saved` goes out as
// `demo:saved`.
void Shell::emit(const std::string& name, const nlohmann::json& payload) {
    struct Event {
        Impl* impl;
        std::string type;
        nlohmann::json payload;
    };
    auto* event = new Event{impl_.get(), impl_->description.bridge_name + ":" + name, payload};
    g_main_context_invoke(
        g_main_context_default(),
        [](gpointer data) -> gboolean {
            std::unique_ptr<Event> event(static_cast<Event*>(data));
            for (auto& [label, window] : event->impl->windows) {
                // A holding window stores the payload by event type, so of two events of one type
                // only the later is kept. A window that is not holding and has no view is skipped.
                if (window.memory.holding)
                    window.memory.held[event->type] = event->payload;
                else if (window.view)
                    dispatch_page_event(window.view, event->type, event->payload);
            }
            return G_SOURCE_REMOVE;
        },
        event);
}

bool Shell::main_window_in_view() const {
    return impl_->main_in_view;
}

Tray& Shell::tray() {
    return *impl_->tray;
}

// Queued even when called on the event-loop thread, never run inside the call there. The default
// priority ranks it with ordinary events, not behind them as idle priority would. The last
// callback frees the function after its single run.
void post_to_main_thread(std::function<void()> work) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void run_on_main_thread(const std::function<void()>& work) {
    GMainContext* main_context = g_main_context_default();
    if (g_main_context_is_owner(main_context)) {
        work();
        return;
    }
    // `call` lives on this stack frame and is passed by address. The wait below keeps it alive
    // until the promise is set, so that must stay the callback's last use of it.
    struct Call {
        const std::function<void()>* work;
        std::promise<void> done;
    } call{&work, {}};
    std::future<void> done = call.done.get_future();
    g_main_context_invoke(
        main_context,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            (*call->work)();
            call->done.set_value();
            return G_SOURCE_REMOVE;
        },
        &call);
    done.wait();
}

}  // namespace shell
