// The one web context the shell's views share: the UI scheme, the website data folders named
// after the application identifier, a light cache model, and (when asked) WebDriver automation.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/gobject_ptr.hpp"

namespace shell {

struct ContextOptions {
    std::string identifier;
    std::string name;
    const std::string* ui_resource_root = nullptr;  // must outlive the context
    bool automation = false;
    bool composited = true;  // false: views never composite with GL (see create_view_settings)
    // The view a new automation session drives (the main window's).
    std::function<WebKitWebView*()> automation_view;
};

g_object_ptr<WebKitWebContext> create_web_context(const ContextOptions& options);

// Whether a WebDriver session has started on `context` (it then drives the views for good).
bool automation_session_started(WebKitWebContext* context);

// Settings every view shares: no developer tools, no pop-ups, no page cache, none of the media,
// WebGL or WebRTC features the UI does not use, and optionally no hardware-accelerated
// compositing.
g_object_ptr<WebKitSettings> create_view_settings(bool software_rendering);

}  // namespace shell
