#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "import/server_names.hpp"

using kvq::Json;
using kvq::xray::ServerKey;

namespace {

Json stored(const std::string& name, const std::string& domain, int port,
            const std::string& server = "") {
    Json value{{"domain", domain}, {"port", port}};
    if (!server.empty())
        value["server"] = server;
    return Json{{name, value}};
}

std::vector<std::string> names_of(const std::vector<ServerKey>& list, const Json& previous,
                                  std::vector<std::optional<std::size_t>> repeats = {}) {
    repeats.resize(list.size());
    return kvq::xray::names_for_list(list, repeats, previous);
}

// The entries an import with `names` stores, to be the previous ones of the next.
Json entries_of(const std::vector<ServerKey>& list, const std::vector<std::string>& names) {
    Json entries = Json::array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        Json entry = stored(list[i].name, list[i].address, list[i].port);
        kvq::xray::set_server_name(entry, names[i]);
        entries.push_back(entry);
    }
    return entries;
}

const ServerKey vless{"one.net", 443, "VLESS"};
const ServerKey trojan{"one.net", 8443, "Trojan"};
const ServerKey trojan2{"one.net", 9443, "Trojan 2"};
const ServerKey other{"two.net", 443, "Other"};

}  // namespace

TEST(ServerNames, AFreshNameIsTheHostThenHostAndPortThenACount) {
    const std::string longest(NAME_MAX - 5, 'a');
    // A host that ends in a two-byte character where the name must be cut.
    const std::string accented = std::string(NAME_MAX - 5 - 6, 'b') + "\xC3\xA9" + "cdef";
    struct Case {
        const char* label;
        ServerKey key;
        std::set<std::string> taken;
        std::string expected;
    } cases[] = {
        {"host free", {"h.net", 443, "A"}, {"other.net"}, "h.net"},
        {"host taken", {"h.net", 443, "A"}, {"h.net"}, "h.net:443"},
        {"host and port taken", {"h.net", 443, "A"}, {"h.net", "h.net:443"}, "h.net:443:2"},
        {"up to the third", {"h.net", -1, "A"}, {"h.net", "h.net:-1", "h.net:-1:2"}, "h.net:-1:3"},
        {"cut to fit a file name",
         {longest, 443, "A"},
         {longest},
         longest.substr(0, NAME_MAX - 9) + ":443"},
        {"cut at a character's edge",
         {accented, 8080, "A"},
         {accented},
         accented.substr(0, NAME_MAX - 11) + ":8080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = kvq::xray::fresh_server_name(
            c.key, [&](const std::string& n) { return c.taken.contains(n); });
        EXPECT_EQ(name, c.expected);
        EXPECT_TRUE(kvq::xray::is_safe_file_stem(name));
    }
}

TEST(ServerNames, EachServerOnAHostKeepsItsNameThroughRefreshes) {
    const std::vector<ServerKey> first_list{vless, trojan, other, trojan2};
    const auto first = names_of(first_list, Json::array());
    ASSERT_EQ(first,
              (std::vector<std::string>{"one.net", "one.net:8443", "two.net", "one.net:9443"}));
    const Json previous = entries_of(first_list, first);
    EXPECT_EQ(previous[0], stored("VLESS", "one.net", 443)) << "the first keeps today's entry";
    EXPECT_EQ(previous[1], stored("Trojan", "one.net", 8443, "one.net:8443"));

    const ServerKey added{"one.net", 2053, "New"};
    const ServerKey renamed{"one.net", 8443, "Trojan renamed"};
    const ServerKey moved{"one.net", 10443, "Trojan 2"};
    struct Case {
        const char* label;
        std::vector<ServerKey> list;
        std::vector<std::string> expected;
    } cases[] = {
        {"the same order", first_list, first},
        {"reordered",
         {trojan2, other, trojan, vless},
         {"one.net:9443", "two.net", "one.net:8443", "one.net"}},
        {"one added before them",
         {added, vless, trojan, trojan2},
         {"one.net:2053", "one.net", "one.net:8443", "one.net:9443"}},
        {"the first removed", {trojan2, trojan}, {"one.net:9443", "one.net:8443"}},
        {"renamed on its port",
         {vless, renamed, trojan2},
         {"one.net", "one.net:8443", "one.net:9443"}},
        {"moved to another port",
         {vless, trojan, moved},
         {"one.net", "one.net:8443", "one.net:9443"}},
        // A newcomer never takes the name of one that left, unless it is alone on the host.
        {"a new one where an old one left", {added, trojan2}, {"one.net:2053", "one.net:9443"}},
        {"a new one alone on the host", {other, added}, {"two.net", "one.net"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(names_of(c.list, previous), c.expected);
    }
}

TEST(ServerNames, AnExactMatchIsServedBeforeALooserOne) {
    // Two servers on one port: the one named as before keeps its name even though an entry
    // further up matches only its host and port.
    const ServerKey a{"one.net", 443, "A"}, b{"one.net", 443, "B"}, c{"one.net", 443, "C"};
    const Json previous =
        Json::array({stored("A", "one.net", 443), stored("B", "one.net", 443, "one.net:443")});
    EXPECT_EQ(names_of({c, b}, previous), (std::vector<std::string>{"one.net", "one.net:443"}));
    EXPECT_EQ(names_of({b, a}, previous), (std::vector<std::string>{"one.net:443", "one.net"}));
}

TEST(ServerNames, StoredDataOfTheEarlierLayoutAndNamesThatCollideAfterCleaning) {
    struct Case {
        const char* label;
        std::vector<ServerKey> list;
        Json previous;
        std::vector<std::optional<std::size_t>> repeats;
        std::vector<std::string> expected;
    } cases[] = {
        // Written before servers had names: both entries named the one file after the host.
        {"two entries on one file",
         {trojan, vless},
         Json::array({stored("VLESS", "one.net", 443), stored("Trojan", "one.net", 8443)}),
         {},
         {"one.net", "one.net:443"}},
        // " one.net" and "one.net" clean to one file name: one host.
        {"hosts equal once cleaned",
         {vless, trojan},
         Json::array({stored("VLESS", " one.net\t", 443)}),
         {},
         {"one.net", "one.net:8443"}},
        {"a stored name of another host is not kept",
         {vless, trojan},
         Json::array({stored("Trojan", "one.net", 8443, "two.net:8443"),
                      stored("VLESS", "one.net", 443, "../one.net")}),
         {},
         {"one.net", "one.net:8443"}},
        {"the same link twice shares its name",
         {vless, vless, trojan},
         Json::array(),
         {std::nullopt, 0, std::nullopt},
         {"one.net", "one.net", "one.net:8443"}},
        {"not an entry",
         {vless},
         Json::array({5, Json::object(), stored("X", "one.net", 1)}),
         {},
         {"one.net"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(names_of(c.list, c.previous, c.repeats), c.expected);
    }

    // Two long hosts that differ only past what fits a file name: their further servers differ.
    const std::string stem(NAME_MAX - 5 - 2, 'x');
    const ServerKey long_a{stem + "aa", 443, "A"}, long_b{stem + "bb", 443, "B"};
    const auto names = names_of({long_a, long_a, long_b, long_b}, Json::array());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 4u);
    for (const auto& name : names)
        EXPECT_TRUE(kvq::xray::is_safe_file_stem(name)) << name;
}

TEST(ServerNames, AServerAddedBesideTheStoredOnesGetsItsOwnNameUnlessItIsTheSameLink) {
    const Json servers = Json::array(
        {stored("VLESS", "one.net", 443), stored("Trojan", "one.net", 8443, "one.net:8443")});
    kvq::xray::ServerNamer namer(servers);
    const auto same = [](const std::string&) { return true; };
    const auto differs = [](const std::string&) { return false; };
    EXPECT_EQ(namer.name({"one.net", 2053, "Mine"}, same), "one.net:2053");
    EXPECT_EQ(namer.name({"one.net", 443, "VLESS"}, differs), "one.net:443");
    EXPECT_EQ(namer.name({"one.net", 443, "VLESS"}, same), "one.net");
    EXPECT_EQ(namer.name({"one.net", 8443, "Trojan"}, same), "one.net:8443");
    EXPECT_EQ(namer.name({"two.net", 443, "Alone"}, differs), "two.net");
}
