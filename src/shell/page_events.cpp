#include "shell/page_events.hpp"

#include <cstdio>

namespace shell {
namespace {

std::string json_literal(const nlohmann::json& value) {
    // JSON text is a JavaScript expression; invalid UTF-8 in outside text is replaced, not fatal.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    std::fprintf(stderr, "The web process ended (%s); loading the page again\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
    // The new web process starts from the program's environment as it is: changing it now,
    // with the program's threads reading it, could crash them.
    webkit_web_view_reload(view);
}

}  // namespace

std::string page_event_script(const std::string& type, const nlohmann::json& detail) {
    return "window.dispatchEvent(new CustomEvent(" + json_literal(type) +
           ", {detail: " + json_literal(detail) + "}));";
}

void dispatch_page_event(WebKitWebView* view, const std::string& type,
                         const nlohmann::json& detail) {
    const std::string script = page_event_script(type, detail);
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void reload_when_web_process_ends(WebKitWebView* view) {
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
}

}  // namespace shell
