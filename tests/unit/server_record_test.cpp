#include <gtest/gtest.h>

#include "servers/country_code.hpp"
#include "servers/server.hpp"

using kvq::Json;

TEST(ServerRecord, JsonFormHasTheSevenMembersInKeyOrder) {
    kvq::Server server{3, "DE Berlin", "de.example.net", 443, -1, false, "DE", "de.example.net"};
    EXPECT_EQ(kvq::compact(kvq::to_json(server)),
              R"({"country_code":"DE","domain":"de.example.net","id":3,"is_running":false,)"
              R"("name":"DE Berlin","port":443,"speed":-1})");
}

TEST(ServerRecord, FromEntryReadsDomainAndPortAsText) {
    struct Case {
        const char* entry;
        const char* domain;
        std::uint16_t port;
    };
    // The domain is the value's JSON text with the double quotes taken out: a missing one becomes
    // "null", and \"hi\" keeps its backslashes. The port must be an integer from 0 to 65535; a
    // quoted "443", 443.0 or 65536 becomes 0.
    const Case cases[] = {
        {R"({"A":{"domain":"a.net","port":443}})", "a.net", 443},
        {R"({"A":{"domain":"a.net","port":65535}})", "a.net", 65535},
        {R"({"A":{"domain":"a.net","port":0}})", "a.net", 0},
        {R"({"A":{"domain":"a.net","port":-1}})", "a.net", 0},
        {R"({"A":{"domain":"a.net","port":65536}})", "a.net", 0},
        {R"({"A":{"domain":"a.net","port":"443"}})", "a.net", 0},
        {R"({"A":{"domain":"a.net","port":443.0}})", "a.net", 0},
        {R"({"A":{"domain":"a.net","port":99999999999999999999999}})", "a.net", 0},
        {R"({"A":{"port":443}})", "null", 443},
        {R"({"A":{"domain":1234,"port":443}})", "1234", 443},
        {R"({"A":{"domain":"say \"hi\"","port":1}})", "say \\hi\\", 1},
        {R"({"A":"not an object"})", "null", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Bad values do not reject an entry. It comes back with its id and name, the port replaced
        // by 0, and speed and is_running at their defaults.
        auto server = kvq::server_from_entry(7, Json::parse(c.entry));
        ASSERT_TRUE(server);
        EXPECT_EQ(server->id, 7);
        EXPECT_EQ(server->name, "A");
        EXPECT_EQ(server->domain, c.domain);
        EXPECT_EQ(server->port, c.port);
        EXPECT_EQ(server->speed, 0);
        EXPECT_FALSE(server->is_running);
    }
}

TEST(ServerRecord, FromEntryUsesTheFirstKeyAndSkipsNonEntries) {
    // "First" means first in key order, not in the text: the parsed object sorts its keys, so "a"
    // wins although "b" is written before it.
    auto server = kvq::server_from_entry(
        0, Json::parse(R"({"b":{"domain":"b.net","port":2},"a":{"domain":"a.net","port":1}})"));
    ASSERT_TRUE(server);
    EXPECT_EQ(server->name, "a");
    EXPECT_EQ(server->domain, "a.net");

    for (const char* element : {"5", "{}", "[]", "null", R"("text")"}) {
        EXPECT_FALSE(kvq::server_from_entry(0, Json::parse(element))) << element;
    }
}

TEST(CountryCode, FirstTwoBytesNeverSplittingACharacter) {
    // A character that would be cut by the two-byte limit is dropped whole, so the result may be
    // one byte or empty. The literal for "Über" is split because a hex escape would otherwise
    // swallow the "be" that follows.
    const std::pair<const char*, const char*> cases[] = {
        {"DE Berlin", "DE"},
        {"NL", "NL"},
        {"N", "N"},
        {"", ""},
        {"\xC3\x9C"
         "ber",
         "\xC3\x9C"},                                     // two-byte character: kept whole
        {"D\xE2\x82\xAC", "D"},                           // euro sign cut by the second byte
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA Berlin", ""},  // flag emoji
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(kvq::servers::get_code(name), code) << name;
}
