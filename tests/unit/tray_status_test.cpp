// The tray's one line about the connection, for each state the owner can be in.
#include <gtest/gtest.h>

#include "connection/tray_actions.hpp"

using kvq::Json;
using kvq::connection::status_line;

TEST(TrayStatus, NamesTheStateAndTheServerAsTheListNamesIt) {
    const Json config = Json::parse(
        R"({"servers":[{"Netherlands":{"domain":"nl.example.com","port":443}},{"bad":1}]})");
    const auto state = [](const char* text) { return Json::parse(text); };
    const struct {
        const char* state;
        const char* line;
    } cases[] = {
        {R"({"serving":false,"mode":null,"server":null,"reachable":null})", "Not connected"},
        {R"({"serving":true,"mode":"xray","server":"nl.example.com","reachable":null})",
         "Connecting: Netherlands"},
        {R"({"serving":true,"mode":"xray","server":"nl.example.com","reachable":true})",
         "Connected: Netherlands"},
        {R"({"serving":true,"mode":"xray","server":"nl.example.com","reachable":false})",
         "Server does not answer: Netherlands"},
        {R"({"serving":true,"mode":"xray","server":"gone.example.com","reachable":true})",
         "Connected: gone.example.com"},
        {R"({"serving":true,"mode":"clash","server":null,"reachable":false})",
         "Server does not answer: Auto select"},
        {R"({"serving":false,"lost":true,"reachable":true})", "Not connected"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(status_line(state(c.state), config), c.line) << c.state;
    EXPECT_EQ(status_line(state(cases[2].state), Json(nullptr)), "Connected: nl.example.com");
}
