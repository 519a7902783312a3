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

// Made at start-up and, in the shipped build, again when a view is wanted after all were let go.
g_object_ptr<WebKitWebContext> create_web_context(const ContextOptions& options);

// Runs `launch` (the first view's first load, which starts the web process) with the environment
// the web process starts from, then restores this process's own, which the cores and every other
// program it starts inherit. Only while the process has no threads of its own: setenv is not
// safe beside a thread reading the environment. There JavaScriptCore runs
// its scripts in its interpreter, without the JIT compilers: the pages' script is small and
// mostly waits on the back end, while the compilers' code and output cost the web process
// 4 MiB on the start screen and 8 MiB on the home screen with 2,000 servers.
void with_web_process_environment(const std::function<void()>& launch);

// Whether a WebDriver session has started on `context` (it then drives the views for good).
bool automation_session_started(WebKitWebContext* context);

// Settings every view shares: no developer tools, no pop-ups, no page cache, none of the media,
// WebGL or WebRTC features the UI does not use, and optionally no hardware-accelerated
// compositing.
g_object_ptr<WebKitSettings> create_view_settings(bool software_rendering);

}  // namespace shell
