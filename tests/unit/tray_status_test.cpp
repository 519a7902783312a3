// The tray's one line about the connection, for each state the owner can be in.
#include <gtest/gtest.h>

#include "connection/tray_actions.hpp"

using kvq::Json;
using kvq::connection::connect_caption;
using kvq::connection::status_line;

TEST(TrayStatus, NamesTheStateAndTheServerAsTheListNamesIt) {
    // A server's display name is the key of its entry, and its address lies inside. The second
    // entry has no domain, so the lookup has to get past an entry it cannot use.
    const Json config = Json::parse(
        R"({"servers":[{"Netherlands":{"domain":"nl.example.com","port":443}},{"bad":1}]})");
    const auto state = [](const char* text) { return Json::parse(text); };
    // The rows fix an order of precedence: blocked comes before connecting, and connecting before
    // what `reachable` says, so a serving state with reachable true still reads Connecting while
    // another start is under way. While serving, a null `reachable` means no answer is known yet.
    // A null server reads as Auto select, and an address missing from the list is shown as it
    // stands. Some rows leave fields out altogether, which must read like a state without them.
    const struct {
        const char* state;
        const char* line;
        const char* caption;
    } cases[] = {
        {R"({"serving":false,"mode":null,"server":null,"reachable":null})", "Not connected",
         "Connect"},
        {R"({"serving":true,"mode":"xray","server":"nl.example.com","reachable":null})",
         "Connecting: Netherlands", "Disconnect"},
        {R"({"serving":true,"mode":"xray","server":"nl.example.com","reachable":true})",
         "Connected: Netherlands", "Disconnect"},
        {R"({"serving":true,"mode":"xray","server":"nl.example.com","reachable":false})",
         "Server does not answer: Netherlands", "Disconnect"},
        {R"({"serving":true,"mode":"xray","server":"gone.example.com","reachable":true})",
         "Connected: gone.example.com", "Disconnect"},
        {R"({"serving":true,"mode":"clash","server":null,"reachable":false})",
         "Server does not answer: Auto select", "Disconnect"},
        {R"({"serving":false,"lost":true,"reachable":true})", "Not connected", "Connect"},
        // A start under way, from nothing or from another server: no Connect to click twice.
        {R"({"serving":false,"connecting":true,"mode":"xray","server":"nl.example.com"})",
         "Connecting: Netherlands", "Disconnect"},
        {R"({"serving":false,"connecting":true,"mode":"clash","server":null})",
         "Connecting: Auto select", "Disconnect"},
        {R"({"serving":true,"connecting":true,"mode":"xray","server":"nl.example.com",
             "reachable":true})",
         "Connecting: Netherlands", "Disconnect"},
        // All programs go through the VPN: said while it serves, as on the home screen.
        {R"({"serving":true,"mode":"xray","server":"nl.example.com","reachable":true,
             "all_programs":true})",
         "Connected: Netherlands, all programs", "Disconnect"},
        {R"({"serving":true,"mode":"clash","server":null,"reachable":null,"all_programs":true})",
         "Connecting: Auto select, all programs", "Disconnect"},
        {R"({"serving":true,"mode":"xray","server":"nl.example.com","reachable":false,
             "all_programs":true})",
         "Server does not answer: Netherlands", "Disconnect"},
        // The kill switch holds while the connection is brought back, between attempts or
        // during one: the block is said first, and Disconnect ends it.
        {R"({"serving":false,"connecting":true,"blocked":true,"mode":"xray",
             "server":"nl.example.com","reachable":null,"all_programs":true})",
         "Blocked: the VPN is down, reconnecting", "Disconnect"},
        {R"({"serving":false,"connecting":false,"blocked":true,"mode":"xray",
             "server":"nl.example.com","reachable":false})",
         "Blocked: the VPN is down, reconnecting", "Disconnect"},
        {R"({"serving":false,"connecting":false,"blocked":false,"mode":null,"server":null})",
         "Not connected", "Connect"},
    };
    // Line and caption are checked on the same state, so the two cannot drift apart: the caption
    // is Connect just where the line is Not connected.
    for (const auto& c : cases) {
        EXPECT_EQ(status_line(state(c.state), config), c.line) << c.state;
        EXPECT_EQ(connect_caption(state(c.state)), c.caption) << c.state;
    }
    // Row 2 is the connected Netherlands state. With a null config there is no list to take a name
    // from, so the address is shown. The index is tied to the table, so a row put in before it
    // changes what is tested here.
    EXPECT_EQ(status_line(state(cases[2].state), Json(nullptr)), "Connected: nl.example.com");
}

TEST(TrayStatus, NamesEachServerOnOneHostByItsOwnName) {
    // Both entries have the domain one.net, so the domain alone cannot tell them apart. The second
    // also carries a `server` value, one.net:8443, and is found by that; the first has none and is
    // found by its domain.
    const Json config =
        Json::parse(R"({"servers":[{"VLESS":{"domain":"one.net","port":443}},)"
                    R"({"Trojan":{"domain":"one.net","port":8443,"server":"one.net:8443"}}]})");
    const auto connected_to = [](const char* server) {
        return Json{{"serving", true}, {"mode", "xray"}, {"server", server}, {"reachable", true}};
    };
    // The plain host must give VLESS, although the Trojan entry has the same domain.
    EXPECT_EQ(status_line(connected_to("one.net"), config), "Connected: VLESS");
    EXPECT_EQ(status_line(connected_to("one.net:8443"), config), "Connected: Trojan");
}

TEST(TrayStatus, SaysWhichServerTookASilentOnesPlaceUntilTheUserPicksAgain) {
    const Json config =
        Json::parse(R"({"servers":[{"Netherlands":{"domain":"nl.example.com","port":443}},)"
                    R"({"Germany":{"domain":"de.example.com","port":443}}]})");
    // `reachable` is JSON text, not a value: "null", "true" or "false".
    const auto after_switch = [](const char* reachable) {
        // `switched.to` equals the server in use, so the notice still applies to this connection.
        // all_programs is set as well, yet the expected lines leave out its suffix.
        Json state = Json::parse(R"({"serving":true,"mode":"xray","server":"de.example.com",)"
                                 R"("all_programs":true,"switched":{"from":"nl.example.com",)"
                                 R"("to":"de.example.com"}})");
        // Parsing turns the text into a real null or boolean; assigning it directly would store a
        // string.
        state["reachable"] = Json::parse(reachable);
        return state;
    };
    const std::string switched = "Switched to Germany: Netherlands stopped answering";
    // The notice stands both before the new server's first answer and after it, in place of the
    // Connecting or Connected line.
    EXPECT_EQ(status_line(after_switch("null"), config), switched);
    EXPECT_EQ(status_line(after_switch("true"), config), switched);
    // Once the new server is silent too, that matters more than the switch, and the line names
    // Germany, the server in use now.
    EXPECT_EQ(status_line(after_switch("false"), config), "Server does not answer: Germany");
}

TEST(TrayStatus, TheIconTellsOffConnectingConnectedAndNoAnswerAndTheLineCarriesTheRates) {
    // The icon follows `serving` before `reachable`: a lost connection with reachable still true
    // gets the plain icon. Blocked outranks connecting, and shares the icon of a server that does
    // not answer.
    const struct {
        const char* state;
        const char* icon;
    } cases[] = {
        {R"({"serving":false,"reachable":null})", "tray"},
        {R"({"serving":false,"lost":true,"reachable":true})", "tray"},
        {R"({"serving":false,"connecting":true})", "tray-connecting"},
        {R"({"serving":true,"reachable":null})", "tray-connecting"},
        {R"({"serving":true,"connecting":true,"reachable":true})", "tray-connecting"},
        {R"({"serving":true,"reachable":true})", "tray-connected"},
        {R"({"serving":true,"reachable":false})", "tray-no-answer"},
        {R"({"serving":false,"blocked":true,"connecting":true})", "tray-no-answer"},
    };
    // EXPECT_STREQ compares the characters; comparing the two C strings with EXPECT_EQ would
    // compare pointers.
    for (const auto& c : cases)
        EXPECT_STREQ(kvq::connection::tray_icon(Json::parse(c.state)).name, c.icon) << c.state;

    using kvq::connection::line_with_rates;
    // 1258291 / 1048576 is 1.2 MiB and 3072 / 1024 is 3.0 KiB. The totals are there to show that
    // they stay out of the line.
    const Json figures =
        Json::parse(R"({"down_rate":1258291,"up_rate":3072,"down_total":99999999,"up_total":1})");
    EXPECT_EQ(line_with_rates("Connected: A", Json{{"serving", true}}, figures),
              "Connected: A \u00b7 \u2193 1.2 MiB/s \u2191 3.0 KiB/s");
    // No figures yet, or none serving (figures of a connection that ended): the line alone.
    EXPECT_EQ(line_with_rates("Connecting: A", Json{{"serving", true}}, nullptr), "Connecting: A");
    // The figures are the same as above, so `serving` being false is what drops the rates.
    EXPECT_EQ(line_with_rates("Not connected", Json{{"serving", false}}, figures), "Not connected");
}
