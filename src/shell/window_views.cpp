// The windows' web views over time: made with the window, let go once every window has been
// hidden for the time the program asks for, and made again when a window is shown.
#include "shell/bridge.hpp"
#include "shell/shell_impl.hpp"
#include "shell/ui_scheme.hpp"

namespace shell {
namespace {

bool any_shown(const std::map<std::string, WindowRecord>& windows) {
    for (const auto& [label, record] : windows)
        if (gtk_widget_get_visible(record.window))
            return true;
    return false;
}

}  // namespace

// Every view shares the first live one's web process; with none left, a new process starts.
WebKitWebView* Shell::Impl::any_view() const {
    for (const auto& [label, record] : windows)
        if (record.view)
            return record.view;
    return nullptr;
}

void Shell::Impl::attach_view(WindowRecord& record, const std::string& uri) {
    if (!context)
        context = create_web_context(context_options);
    record.view = create_view(any_view(), record.bridge);
    gtk_container_add(GTK_CONTAINER(record.window), GTK_WIDGET(record.view));
    webkit_web_view_load_uri(record.view, uri.c_str());
}

void Shell::Impl::arm_release() {
    if (any_shown(windows) || !hooks.release_hidden_views_after)
        return;
    if (const auto seconds = hooks.release_hidden_views_after())
        release_timer.arm(*seconds, [this] { release_views(); });
}

void Shell::Impl::release_views() {
    if (any_shown(windows))
        return;
    for (auto& [label, record] : windows) {
        if (!record.view)
            continue;
        ask_page_state(
            record.view, description.bridge_name,
            [this, label = label](nlohmann::json state) { release_view(label, std::move(state)); });
    }
}

void Shell::Impl::release_view(const std::string& label, nlohmann::json state) {
    WindowRecord& record = windows.at(label);
    if (!record.view || gtk_widget_get_visible(record.window))
        return;  // shown again while its page answered
    const char* uri = webkit_web_view_get_uri(record.view);
    const std::string ours = std::string(kUiScheme) + "://" + description.ui_host + "/";
    record.memory.uri = uri && std::string(uri).rfind(ours, 0) == 0 ? uri : record.uri;
    record.memory.state = std::move(state);
    record.memory.holding = true;
    detach_bridge(webkit_web_view_get_user_content_manager(record.view), record.bridge);
    record.bridge.reset();
    gtk_widget_destroy(GTK_WIDGET(record.view));
    record.view = nullptr;
    if (!any_view()) {
        let_engine_go();
        if (hooks.views_released)
            hooks.views_released();
    }
}

// With no view left, the shipped build lets the web context go too, and WebKit ends its network
// process (attach_view makes a context again). A WebDriver session lives on the context, so the
// automation build keeps it.
void Shell::Impl::let_engine_go() {
    if (!description.automation)
        context = g_object_ptr<WebKitWebContext>();
}

nlohmann::json Shell::Impl::restored_page(WebKitWebView* asking) {
    for (auto& [label, record] : windows)
        if (record.view == asking)
            return record.memory.take();
    return ViewMemory{}.take();
}

}  // namespace shell
