// The tray's short list of servers out of the whole list: the fastest by the best delay known,
// then the rest by name, up to a limit, the connected one never left out.
#include <gtest/gtest.h>

#include "servers/menu_choices.hpp"

using kvq::Json;
using kvq::servers::menu_choices;

namespace {

std::vector<std::string> labels(const Json& list, const std::string& keep, std::size_t fastest,
                                std::size_t limit) {
    std::vector<std::string> out;
    for (const auto& choice : menu_choices(list, keep, fastest, limit))
        out.push_back(choice.label);
    return out;
}

// Each record: its name, domain, TCP delay and, when given, its real delay.
const Json kList = Json::parse(R"([
    {"name":"Tcp fast","domain":"a.test","speed":20},
    {"name":"Real slow","domain":"b.test","speed":5,"real_delay":300},
    {"name":"Real fast","domain":"c.test","speed":90,"real_delay":120},
    {"name":"Unmeasured","domain":"d.test","speed":0},
    {"name":"Tcp failed","domain":"e.test","speed":-1},
    {"name":"Real failed","domain":"f.test","speed":10,"real_delay":null},
    {"name":"Tcp slow","domain":"g.test","speed":200},
    {"name":"Another","domain":"h.test","speed":0}
])");

}  // namespace

TEST(MenuChoices, FastestFirstThenByNameFailuresLast) {
    const struct {
        std::size_t fastest, limit;
        std::vector<std::string> labels;
    } cases[] = {
        // Any real delay before any TCP one; the unmeasured by name; failures at the end.
        {10,
         20,
         {"Real fast", "Real slow", "Tcp fast", "Tcp slow", "Another", "Unmeasured", "Real failed",
          "Tcp failed"}},
        // Beyond the fastest, measured or not, the rest go by name.
        {2,
         20,
         {"Real fast", "Real slow", "Another", "Tcp fast", "Tcp slow", "Unmeasured", "Real failed",
          "Tcp failed"}},
        {2, 4, {"Real fast", "Real slow", "Another", "Tcp fast"}},
        {5, 3, {"Real fast", "Real slow", "Tcp fast"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(labels(kList, "", c.fastest, c.limit), c.labels)
            << c.fastest << " fastest of " << c.limit;
}

TEST(MenuChoices, TheConnectedServerIsKeptInTheLastPlace) {
    EXPECT_EQ(labels(kList, "e.test", 2, 3),
              (std::vector<std::string>{"Real fast", "Real slow", "Tcp failed"}));
    // One already among them keeps its place; an unknown one adds nothing.
    EXPECT_EQ(labels(kList, "c.test", 2, 3),
              (std::vector<std::string>{"Real fast", "Real slow", "Another"}));
    EXPECT_EQ(labels(kList, "gone.test", 1, 2), (std::vector<std::string>{"Real fast", "Another"}));
}

TEST(MenuChoices, AFurtherServerOnAHostIsNamedByItsServerAndConnectedByIt) {
    const Json list = Json::parse(R"([
        {"name":"Berlin","domain":"de.test","port":443,"speed":0},
        {"name":"Berlin","domain":"de.test","port":8443,"speed":0,"server":"de.test:8443"},
        {"name":"no domain","speed":0}, 7
    ])");
    const auto choices = menu_choices(list, "");
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].server, "de.test");
    EXPECT_EQ(choices[0].label, "Berlin");
    EXPECT_EQ(choices[1].server, "de.test:8443");
    EXPECT_EQ(choices[1].label, "Berlin (de.test:8443)");
    EXPECT_TRUE(menu_choices(Json(nullptr), "de.test").empty());
}
