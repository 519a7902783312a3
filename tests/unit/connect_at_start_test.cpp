// Connect at start is decided, and shown as under way, before the page can ask: a start screen
// or home screen loading meanwhile must see a connection being made, not one to tidy away.
#include "autorun/connect_at_start.hpp"

#include <gtest/gtest.h>

#include "temp_app.hpp"

namespace {

TEST(ConnectAtStart, IsShownUnderWayBeforeTheCoreIsStarted) {
    const struct {
        const char* config;
        std::optional<std::string> server;
        const char* state;  // mode and server the page sees
    } cases[] = {
        {R"({"connect_at_start":true,"selected_server":"nl.example.com"})", "nl.example.com",
         R"(["xray","nl.example.com"])"},
        {R"({"connect_at_start":true,"is_clash":true})", "LoadBalance", R"(["clash",null])"},
        {R"({"connect_at_start":true})", std::nullopt, nullptr},
        {R"({"connect_at_start":true,"selected_server":null})", std::nullopt, nullptr},
        // Only the JSON literal true is Clash mode; only a text names a server.
        {R"({"connect_at_start":true,"is_clash":"true","selected_server":"nl.example.com"})",
         "nl.example.com", R"(["xray","nl.example.com"])"},
        {R"({"connect_at_start":true,"selected_server":5})", std::nullopt, nullptr},
        {R"({"connect_at_start":true,"selected_server":""})", std::nullopt, nullptr},
        {R"({"connect_at_start":false,"selected_server":"nl.example.com"})", std::nullopt, nullptr},
        {R"({"selected_server":"nl.example.com"})", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        kvq::testing::TempApp app;
        app.write_config(c.config);
        auto& connection = app.context().connection;
        EXPECT_EQ(kvq::autorun::begin_connect_at_start(app.context()), c.server);
        const kvq::Json state = connection.state();
        EXPECT_FALSE(state["serving"].get<bool>());
        EXPECT_EQ(state["connecting"].get<bool>(), c.state != nullptr);
        if (c.state) {
            EXPECT_EQ(kvq::Json::array({state["mode"], state["server"]}),
                      kvq::Json::parse(c.state));
        }
    }
}

}  // namespace
