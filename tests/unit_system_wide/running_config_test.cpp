#include "system_wide/running_config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "plumbing/json.hpp"

namespace {

// A file that cannot be opened gives an empty string, not an error here.
std::string fixture(const char* name) {
    std::ifstream file(std::string(KVQ_FIXTURES_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<std::string> documentation_address(const std::string& host, int) {
    if (host == "unknown.example")
        return std::nullopt;
    return std::string("192.0.2.7");
}

bool parsed(std::string_view text, kvq::Json& out) {
    kvq::Result<kvq::Json> document = kvq::parse_json(text);
    if (document)
        out = std::move(*document);
    return document.ok();
}

}  // namespace

using namespace kvq::system_wide;

TEST(RunningConfig, AddsTheTwoLoopbackInboundsAndKeepsTheRest) {
    const std::string server_file = fixture("links/trojan_no_type.json");
    const auto made = xray_running_config(server_file, "9.9.9.9", documentation_address);
    ASSERT_TRUE(made) << made.problem().log;
    const std::string& running = *made;

    kvq::Json server, run;
    ASSERT_TRUE(parsed(server_file, server));
    ASSERT_TRUE(parsed(running, run));
    EXPECT_EQ(running, kvq::compact(run));
    const auto& inbounds = run["inbounds"];
    ASSERT_EQ(inbounds.size(), server["inbounds"].size() + 2);
    for (std::size_t i = 0; i < server["inbounds"].size(); ++i)
        EXPECT_EQ(inbounds[i], server["inbounds"][i]);
    const auto& redirect = inbounds[inbounds.size() - 2];
    const auto& dns = inbounds[inbounds.size() - 1];
    EXPECT_EQ(redirect["listen"], "127.0.0.1");
    EXPECT_EQ(redirect["port"], kRedirectPort);
    EXPECT_EQ(redirect["protocol"], "dokodemo-door");
    EXPECT_EQ(redirect["settings"]["followRedirect"], true);
    EXPECT_EQ(dns["listen"], "127.0.0.1");
    EXPECT_EQ(dns["port"], kDnsPort);
    EXPECT_EQ(dns["settings"]["address"], "9.9.9.9");
    EXPECT_EQ(dns["settings"]["network"], "tcp,udp");
    // Everything but the inbounds and the server's address is the server file's.
    auto& address = run["outbounds"][0]["settings"]["servers"][0]["address"];
    EXPECT_EQ(address, "192.0.2.7");
    address = "t2.example.net";
    run.erase("inbounds");
    server.erase("inbounds");
    EXPECT_EQ(run, server);
}

// The core must never look its server up while the mode is on; the name it had still goes into
// the TLS handshake and the WebSocket request.
TEST(RunningConfig, PinsTheServerAddressAndKeepsItsName) {
    struct Case {
        const char* fixture;
        const char* address_path;  // JSON pointer of the server's address
    };
    const Case cases[] = {
        {"links/trojan_tcp.json", "/outbounds/0/settings/servers/0/address"},
        {"links/trojan_ws_path.json", "/outbounds/0/settings/servers/0/address"},
        {"links/vless_reality_spx.json", "/outbounds/0/settings/vnext/0/address"},
    };
    for (const auto& c : cases) {
        const std::string text = fixture(c.fixture);
        kvq::Json server, run;
        ASSERT_TRUE(parsed(text, server));
        int port_asked = -1;
        const auto resolve = [&port_asked](const std::string& host, int port) {
            port_asked = port;
            return documentation_address(host, port);
        };
        const auto made = xray_running_config(text, "1.1.1.1", resolve);
        ASSERT_TRUE(made) << c.fixture << ": " << made.problem().log;
        const std::string& running = *made;
        ASSERT_TRUE(parsed(running, run));
        const kvq::Json::json_pointer address(c.address_path);
        EXPECT_EQ(run[address], "192.0.2.7") << c.fixture;
        // The address is chosen for the server's own port (the one that must answer).
        EXPECT_EQ(port_asked, server[address.parent_pointer() / "port"]) << c.fixture;
        const std::string host = server[address];
        const auto& stream = run["outbounds"][0]["streamSettings"];
        if (stream["security"] == "tls") {
            EXPECT_EQ(stream["tlsSettings"]["serverName"], host) << c.fixture;
        }
        if (stream.value("network", "") == "ws") {
            EXPECT_EQ(stream["wsSettings"]["headers"]["Host"], host) << c.fixture;
        }
    }
    // An address that is an IP already is left as it is; a host without one is refused.
    const std::string literal =
        R"({"inbounds":[],"outbounds":[{"settings":{"servers":[{"address":"198.51.100.4"}]}}]})";
    const auto made = xray_running_config(literal, "1.1.1.1", documentation_address);
    ASSERT_TRUE(made);
    EXPECT_NE(made->find("198.51.100.4"), std::string::npos);
    const std::string unknown =
        R"({"inbounds":[],"outbounds":[{"settings":{"servers":[{"address":"unknown.example"}]}}]})";
    EXPECT_FALSE(xray_running_config(unknown, "1.1.1.1", documentation_address));
}

TEST(RunningConfig, RefusesWhatItCannotExtend) {
    struct Case {
        const char* server_file;
        const char* resolver;
    };
    const Case cases[] = {
        {"not json", kDefaultResolver},
        {"[]", kDefaultResolver},
        {"{}", kDefaultResolver},
        {"{\"inbounds\":{}}", kDefaultResolver},
        {"{\"inbounds\":[]}", kDefaultResolver},  // no server
        {"{\"inbounds\":[]}", "dns.example"},
        {"{\"inbounds\":[]}", "2001:db8::1"},
        {"{\"inbounds\":[]}", "1.1.1.1\"},{\"x\":\""},
    };
    for (const auto& c : cases) {
        const auto refused = xray_running_config(c.server_file, c.resolver, documentation_address);
        ASSERT_FALSE(refused) << c.server_file << " " << c.resolver;
        EXPECT_FALSE(refused.problem().log.empty());
    }
}
