// What the shell tells a page without being asked: named events dispatched on the page's
// window as DOM CustomEvents, and a page reloaded when its web process has ended.
#pragma once

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>

namespace shell {

// Dispatches `new CustomEvent(type, {detail})` on the page's window; on the event-loop thread.
void dispatch_page_event(WebKitWebView* view, const std::string& type,
                         const nlohmann::json& detail);

// The page's script for that event (the type and detail as JSON literals, so no text of either
// can break out of them).
std::string page_event_script(const std::string& type, const nlohmann::json& detail);

// When the view's web process ends (a crash, too much memory), loads the page again.
void reload_when_web_process_ends(WebKitWebView* view);

}  // namespace shell
