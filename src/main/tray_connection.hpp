// The tray's view of the connection and its Connect/Disconnect entry: the state line, the
// entry's caption and the icon's title follow every `connection` event; the entry connects or
// disconnects through the same owner as the window, off the event-loop thread.
#pragma once

#include <functional>

#include "app/context.hpp"
#include "plumbing/json.hpp"
#include "shell/shell.hpp"

namespace kvq::desktop {

// Shows `state` (Connection::state()) in the tray, its line and its icon; from any thread.
void show_in_tray(shell::Shell& shell, const Json& state);

// Shows the rates of a `traffic` event in the state line while a connection serves; from any
// thread.
void show_traffic_in_tray(shell::Shell& shell, const Json& traffic);

// The Connect/Disconnect entry was activated (event-loop thread): what it offered then is done,
// after the tray actions clicked before it. `show_window` brings the main window up when the
// user has to pick a server first.
void on_tray_connect(AppContext& context, const std::function<void()>& show_window);

// Shows the servers to connect in the tray's submenu, the one `state` serves marked; from any
// thread, on every change of the list, the delays known or the connection.
void show_servers_in_tray(shell::Shell& shell, const Json& state);

// A server of that submenu was clicked (event-loop thread): after the tray actions clicked
// before it, it is connected as a pick in the window's list does, unless it serves already.
void on_tray_server(AppContext& context, const std::string& server);

// "Refresh subscription" was clicked (event-loop thread): the stored subscription is fetched
// again as the home screen's refresh does; a failure goes to `failed` with its reason (having no
// subscription, only servers added by hand, is none).
void on_tray_refresh(AppContext& context, std::function<void(const std::string&)> failed);

// Connects as the tray's Connect does, and only Connect: nothing when a connection is on or a
// tray action runs or waits (a notification's Connect or Reconnect, clicked after the user
// connected).
void connect_like_tray(AppContext& context, const std::function<void()>& show_window);

}  // namespace kvq::desktop
