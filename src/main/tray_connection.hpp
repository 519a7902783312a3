// The tray's view of the connection and its Connect/Disconnect entry: the state line, the
// entry's caption and the icon's title follow every `connection` event; the entry connects or
// disconnects through the same owner as the window, off the event-loop thread.
#pragma once

#include <functional>

#include "app/context.hpp"
#include "plumbing/json.hpp"
#include "shell/shell.hpp"

namespace kvq::desktop {

// Shows `state` (Connection::state()) in the tray; from any thread.
void show_in_tray(shell::Shell& shell, const Json& state);

// The Connect/Disconnect entry was activated (event-loop thread): what it offered then is done,
// after the tray actions clicked before it. `show_window` brings the main window up when the
// user has to pick a server first.
void on_tray_connect(AppContext& context, const std::function<void()>& show_window);

// Connects as the tray's Connect does, and only Connect: nothing when a connection is on or a
// tray action runs or waits (a notification's Connect or Reconnect, clicked after the user
// connected).
void connect_like_tray(AppContext& context, const std::function<void()>& show_window);

}  // namespace kvq::desktop
