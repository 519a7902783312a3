#include "shell/web_context.hpp"

#include "shell/ui_scheme.hpp"

namespace shell {
namespace {

constexpr const char* kSessionStarted = "automation-session-started";

struct AutomationInfo {
    std::string name;
    std::function<WebKitWebView*()> view;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<AutomationInfo*>(data)->view();
}

void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                           gpointer data) {
    g_object_set_data(G_OBJECT(context), kSessionStarted, GINT_TO_POINTER(1));
    auto* info = static_cast<AutomationInfo*>(data);
    WebKitApplicationInfo* app = webkit_application_info_new();
    webkit_application_info_set_name(app, info->name.c_str());
    webkit_automation_session_set_application_info(session, app);
    webkit_application_info_unref(app);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), info);
}

void allow_automation(WebKitWebContext* context, const ContextOptions& options) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    auto* info = new AutomationInfo{options.name, options.automation_view};
    g_signal_connect_data(
        context, "automation-started", G_CALLBACK(on_automation_started), info,
        [](gpointer data, GClosure*) { delete static_cast<AutomationInfo*>(data); },
        GConnectFlags(0));
}

// Sets `name` to `value` while `work` runs, then puts back what was there before.
template <typename Work>
auto with_variable(const char* name, const char* value, Work work) {
    const g_chars_ptr kept(g_strdup(g_getenv(name)));
    g_setenv(name, value, TRUE);
    auto done = work();
    if (kept)
        g_setenv(name, kept.get(), TRUE);
    else
        g_unsetenv(name);
    return done;
}

// Making a context opens an EGL display in this process, which loads the system's GL driver
// (with Mesa's software one, LLVM: some 20 MiB). Views that never composite draw without it, so
// the EGL vendors are hidden while the context is made. Web processes start later, from the
// environment as it was before, and keep their GL.
template <typename Make>
auto without_egl_in_this_process(Make make) {
    return with_variable("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", make);
}

}  // namespace

g_object_ptr<WebKitWebContext> create_web_context(const ContextOptions& options) {
    const g_chars_ptr data_dir(
        g_build_filename(g_get_user_data_dir(), options.identifier.c_str(), "webkit", nullptr));
    const g_chars_ptr cache_dir(
        g_build_filename(g_get_user_cache_dir(), options.identifier.c_str(), nullptr));
    g_object_ptr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    auto make = [&] {
        return g_object_ptr<WebKitWebContext>(
            webkit_web_context_new_with_website_data_manager(data_manager.get()));
    };
    // WebKit opens its display once per process, with the first context: a context made again
    // later (after the views were let go) reuses it, so the environment, no longer safe to
    // change once the program's threads run, is left alone then.
    static bool display_opened = false;
    g_object_ptr<WebKitWebContext> context =
        options.composited || display_opened ? make() : without_egl_in_this_process(make);
    display_opened = true;

    // The UI is compiled in: nothing is worth caching beyond the page in view.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_spell_checking_enabled(context.get(), FALSE);
    register_ui_scheme(context.get(), options.ui_resource_root);
    if (options.automation)
        allow_automation(context.get(), options);
    return context;
}

void with_web_process_environment(const std::function<void()>& launch) {
    // JavaScriptCore reads its options from the environment once, when its process starts. A
    // value the user has set (JSC_useJIT=true to compare) is left as it is.
    constexpr const char* kJit = "JSC_useJIT";
    if (g_getenv(kJit)) {
        launch();
        return;
    }
    with_variable(kJit, "false", [&] {
        launch();
        return true;
    });
}

bool automation_session_started(WebKitWebContext* context) {
    return g_object_get_data(G_OBJECT(context), kSessionStarted) != nullptr;
}

g_object_ptr<WebKitSettings> create_view_settings(bool software_rendering) {
    g_object_ptr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    // The UI draws with HTML and CSS only and opens no outside page: every engine feature it
    // does not use stays off, so the web process neither loads nor initialises it.
    webkit_settings_set_enable_webgl(settings.get(), FALSE);
    webkit_settings_set_enable_webaudio(settings.get(), FALSE);
    webkit_settings_set_enable_media(settings.get(), FALSE);
    webkit_settings_set_enable_mediasource(settings.get(), FALSE);
    webkit_settings_set_enable_media_stream(settings.get(), FALSE);
    webkit_settings_set_enable_encrypted_media(settings.get(), FALSE);
    webkit_settings_set_enable_media_capabilities(settings.get(), FALSE);
    webkit_settings_set_enable_webrtc(settings.get(), FALSE);
    webkit_settings_set_enable_site_specific_quirks(settings.get(), FALSE);
    // Our pages are small and still: without the compositor the program and its web process
    // take about a third less memory. WebDriver cannot take screenshots of such views, so the
    // automation build keeps the default.
    if (software_rendering)
        webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

}  // namespace shell
