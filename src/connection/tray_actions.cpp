/*
 * Turns the connection's JSON state into the tray's texts and icon, and the tray's clicks into
 * calls on the connection. The display functions only read the state they are given, and test
 * is_on first, then the more urgent conditions before the ordinary ones. The connecting functions
 * go through connect_target, whose outcome tray_news turns into a message for the page.
 */
#include "connection/tray_actions.hpp"

#include "config/config.hpp"
#include "config/stored_choice.hpp"
#include "connection/messages.hpp"
#include "import/server_names.hpp"
#include "plumbing/logger.hpp"
#include "traffic/figures_text.hpp"

namespace kvq::connection {
namespace {

// The name the list shows for the state's server; the automatic choice's without one.
std::string listed_name(const Json& config, const Json& state) {
    const Json server = member(state, "server");
    return server.is_string() ? xray::listed_name(config, server.get<std::string>())
                              : std::string(kAutomaticName);
}

}  // namespace

bool is_on(const Json& state) {
    // Compared with true rather than converted, so a null flag counts as off.
    return member(state, "serving") == Json(true) || member(state, "connecting") == Json(true) ||
           member(state, "blocked") == Json(true);
}

std::string status_line(const Json& state, const Json& config) {
    if (!is_on(state))
        return "Not connected";
    // Comes before the name is worked out, because the blocked line shows no server.
    if (member(state, "blocked") == Json(true))
        return messages::blocked_reconnecting();
    const std::string name =
        member(state, "mode") == Json("clash") ? kAutomaticName : listed_name(config, state);
    // Has three values: true and false are check results, while null means there is none yet. A
    // serving state with null and all_programs true thus falls through to "Connecting: NAME, all
    // programs".
    const Json reachable = member(state, "reachable");
    // While the system-wide mode is on, the line says so, as the home screen does.
    const std::string system_wide =
        member(state, "all_programs") == Json(true) ? ", all programs" : "";
    if (member(state, "connecting") == Json(true))
        return "Connecting: " + name;
    // Tested before the switch, so that a replacement server that fails in its turn is not hidden
    // behind the "Switched to" line.
    if (reachable == Json(false))
        return "Server does not answer: " + name;
    // A server put in the place of one that stopped answering, as the window's line says until
    // the user picks again.
    if (const auto names = switched_names(member(state, "switched"), config))
        return "Switched to " + names->to + ": " + names->from + " stopped answering";
    if (reachable == Json(true))
        return "Connected: " + name + system_wide;
    return "Connecting: " + name + system_wide;
}

std::optional<SwitchedNames> switched_names(const Json& switched, const Json& config) {
    const Json from = member(switched, "from");
    const Json to = member(switched, "to");
    // Both ends are needed: half a switch would leave a gap in the sentence, so it counts as none.
    if (!from.is_string() || !to.is_string())
        return std::nullopt;
    return SwitchedNames{xray::listed_name(config, from.get<std::string>()),
                         xray::listed_name(config, to.get<std::string>())};
}

TrayIcon tray_icon(const Json& state) {
    if (!is_on(state))
        return {"tray", "Not connected"};
    // Shares its picture with a server that does not answer; only the meaning tells the two apart.
    if (member(state, "blocked") == Json(true))
        return {"tray-no-answer", "Blocked: the VPN is down"};
    const Json reachable = member(state, "reachable");
    // A core that serves without a check result still shows as connecting, in step with
    // status_line.
    if (member(state, "connecting") == Json(true) || member(state, "serving") != Json(true) ||
        reachable.is_null())
        return {"tray-connecting", "Connecting"};
    if (reachable == Json(true))
        return {"tray-connected", "Connected"};
    return {"tray-no-answer", "The server does not answer"};
}

std::string line_with_rates(const std::string& line, const Json& state, const Json& traffic) {
    // Asks for serving, not is_on: a start under way has no rates to show.
    if (member(state, "serving") != Json(true) || !traffic.is_object())
        return line;
    const auto figure = [&traffic](const char* name) {
        const Json value = member(traffic, name);
        // Anything but an unsigned integer, such as a negative or fractional number, is shown as
        // 0.
        return value.is_number_unsigned() ? value.get<std::uint64_t>() : 0;
    };
    traffic::Figures figures;
    figures.down_rate = figure("down_rate");
    figures.up_rate = figure("up_rate");
    return line + " \u00b7 " + traffic::rates_text(figures);
}

std::string connect_caption(const Json& state) {
    return is_on(state) ? "Disconnect" : "Connect";
}

ConnectResult connect_selected(Connection& connection) {
    // The target is a copy of its own, so it outlives the configuration read here.
    const auto target = stored_target(*Config::read_shared());
    if (!target)
        return {ConnectOutcome::NoServer, {}};
    log::info("Connect from tray");
    return connect_target(connection, *target);
}

std::string connected_server(const Json& state) {
    const Json server = member(state, "server");
    // Covers a start under way too, as is_on does. The string test must pass before the get below;
    // an empty result means no listed server.
    if (!is_on(state) || member(state, "mode") == Json("clash") || !server.is_string())
        return {};
    return server.get<std::string>();
}

ConnectResult connect_server(Connection& connection, const std::string& server) {
    log::info("Connect to a server from tray");
    // The choice is stored before anything is stopped, so it stands even when the start below
    // fails, and connect_selected will then take this server.
    if (stored_choice::mode(*Config::read_shared()) == CoreMode::Clash)
        stored_choice::set_mode(CoreMode::Xray);
    stored_choice::set_selected_server(server);
    // The old connection ends first, even when it is to the same server. With the proxy unset too,
    // the desktop is not left pointing at a stopped core while the new one starts; connect_target
    // sets it again once the core serves.
    connection.stop();
    (void)connection.unset_proxy();  // a failure is in the log; the connect goes on
    return connect_target(connection, server);
}

std::optional<Json> tray_news(const ConnectResult& result, const Json& state) {
    // Set in each case that does not return, so it is not null when it is stored below.
    const char* name = nullptr;
    switch (result.outcome) {
        case ConnectOutcome::StartFailed:
            name = "start-failed";
            break;
        case ConnectOutcome::ManualProxy:
            name = "manual-proxy";
            break;
        case ConnectOutcome::ProxyRefused:
            name = "proxy-refused";
            break;
        case ConnectOutcome::NoServer:
            name = "pick-server";
            break;
        case ConnectOutcome::Started:
            return std::nullopt;
    }
    Json news = Json::object();
    news["outcome"] = name;
    // A refusal happens while the core serves, so its text travels in the result; for the other
    // outcomes the state holds the reason.
    news["problem"] = result.outcome == ConnectOutcome::ProxyRefused ? Json(result.problem)
                                                                     : member(state, "problem");
    news["missing_core"] = result.outcome == ConnectOutcome::StartFailed
                               ? member(state, "missing_core")
                               : Json(nullptr);
    return news;
}

void disconnect(Connection& connection) {
    log::info("Disconnect from tray");
    // Runs without asking is_on, so a click that comes after the connection has ended still puts
    // the proxy back.
    connection.stop();
    (void)connection.unset_proxy();  // its failure is logged; the tray has no one to tell
}

}  // namespace kvq::connection
