// What the tray shows of the connection and does to it, without the window: a one-line
// summary, and connecting or disconnecting through the one owner the way the home screen does
// (start, then set_proxy where the desktop allows it; stop, then unset_proxy).
#pragma once

#include <optional>
#include <string>

#include "connection/connection.hpp"
#include "connection/stored_connect.hpp"
#include "plumbing/json.hpp"

namespace kvq::connection {

// The name the automatic choice goes by outside the server list.
inline constexpr const char* kAutomaticName = "Auto select";

// Whether the state is a connection serving or being made, or one the kill switch holds while it
// is brought back (what Disconnect would end).
bool is_on(const Json& state);

// "Connected: NAME", "Connecting: NAME" (a start under way, or serving and not checked yet),
// "Server does not answer: NAME", "Switched to NAME: OLD stopped answering" (the failover's
// switch, until the user picks again), the kill switch's "Blocked: ..." (messages.hpp) or
// "Not connected", for a state as Connection::state()
// describes it. NAME is the server's name as config.json lists it (its domain when unlisted),
// or the automatic choice's.
std::string status_line(const Json& state, const Json& config);

// The names the list shows for the two servers of a state's "switched" ({"from", "to"});
// nothing when it is no switch.
struct SwitchedNames {
    std::string from;
    std::string to;
};
std::optional<SwitchedNames> switched_names(const Json& switched, const Json& config);

// The tray icon's picture for a state: "tray" while off, "tray-connecting" while a start is under
// way or the first check runs, "tray-connected" once it passed, "tray-no-answer" while the server
// does not answer; and what it means in words, for the tray host to tell.
struct TrayIcon {
    const char* name;
    const char* meaning;
};
TrayIcon tray_icon(const Json& state);

// The state line with the rates of `traffic` (traffic::figures_json) while a core serves:
// "Connected: NAME · ↓ 1.2 MiB/s ↑ 3.0 KiB/s"; the line alone otherwise.
std::string line_with_rates(const std::string& line, const Json& state, const Json& traffic);

// The caption of the tray's Connect/Disconnect entry: no Connect while a start is under way.
std::string connect_caption(const Json& state);

// Connects the stored choice (stored_connect.hpp); NoServer when no server was ever picked.
ConnectResult connect_selected(Connection& connection);

// The server a state serves or is starting with a server of the list: nothing in Clash mode or
// while off.
std::string connected_server(const Json& state);

// Connects `server` as a pick in the home screen's list does: out of Clash mode, `server` stored
// as the selected one, the connection there is ended, then `server` connected as
// connect_target does.
ConnectResult connect_server(Connection& connection, const std::string& server);

// The page's "tray" news for an outcome: {"outcome": name, "problem": text or null,
// "missing_core": the state's for a failed start, else null}, the problem being the refusal's own
// text or else the connection `state`'s; nothing for Started.
std::optional<Json> tray_news(const ConnectResult& result, const Json& state);

// Stops the core and puts the user's proxy back.
void disconnect(Connection& connection);

}  // namespace kvq::connection
