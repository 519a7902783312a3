// The page's alert and confirm answered by the shell itself: a dialog titled with the
// application's name, modal and transient for the view's window, whose text wraps and scrolls
// so that it fits the screen (WebKit's own is titled with the page's address and cut off).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace shell {

// Connects the dialog handler to `view`. While a WebDriver session drives the view, WebKit's
// own dialogs are left in place: only those can be seen and answered by WebDriver's alert
// commands.
void attach_script_dialogs(WebKitWebView* view, const std::string& title);

}  // namespace shell
