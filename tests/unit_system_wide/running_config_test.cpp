/*
 * Checks how a server's xray config becomes the one that is run. The config goes in as JSON text
 * together with a resolver address, and comes out as compact JSON with two more inbounds at the
 * end of the list. One test compares input and result after parsing both; the other feeds input
 * that cannot be extended and expects a reason and no output.
 */
#include "system_wide/running_config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json.hpp"

namespace {

// A file that cannot be opened gives an empty string, not an error here.
std::string fixture(const char* name) {
    std::ifstream file(std::string(KVQ_FIXTURES_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

using namespace kvq::system_wide;

TEST(RunningConfig, AddsTheTwoLoopbackInboundsAndKeepsTheRest) {
    const std::string server_file = fixture("links/trojan_no_type.json");
    std::string running, error;
    ASSERT_TRUE(xray_running_config(server_file, "9.9.9.9", running, error)) << error;

    kvq::Json server, run;
    ASSERT_TRUE(kvq::parse_json(server_file, server, error));
    ASSERT_TRUE(kvq::parse_json(running, run, error));
    // Parsing and writing again must reproduce the same bytes, so the result is already in compact
    // form.
    EXPECT_EQ(running, kvq::compact(run));
    const auto& inbounds = run["inbounds"];
    // An ASSERT, because the indexes below rely on this size: the server's own inbounds keep their
    // places, then come redirect and dns.
    ASSERT_EQ(inbounds.size(), server["inbounds"].size() + 2);
    for (std::size_t i = 0; i < server["inbounds"].size(); ++i)
        EXPECT_EQ(inbounds[i], server["inbounds"][i]);
    const auto& redirect = inbounds[inbounds.size() - 2];
    const auto& dns = inbounds[inbounds.size() - 1];
    EXPECT_EQ(redirect["listen"], "127.0.0.1");
    EXPECT_EQ(redirect["port"], kRedirectPort);
    EXPECT_EQ(redirect["protocol"], "dokodemo-door");
    // With followRedirect the inbound takes each connection's original destination, so it needs no
    // fixed address; the DNS one forwards to the resolver instead.
    EXPECT_EQ(redirect["settings"]["followRedirect"], true);
    EXPECT_EQ(dns["listen"], "127.0.0.1");
    EXPECT_EQ(dns["port"], kDnsPort);
    EXPECT_EQ(dns["settings"]["address"], "9.9.9.9");
    EXPECT_EQ(dns["settings"]["network"], "tcp,udp");
    // Everything but the inbounds is the server file's.
    run.erase("inbounds");
    // Erasing comes last, since the references above point into the inbounds of run.
    server.erase("inbounds");
    EXPECT_EQ(run, server);
}

TEST(RunningConfig, RefusesWhatItCannotExtend) {
    struct Case {
        const char* server_file;
        const char* resolver;
    };
    // The first four rows fail on the file: not JSON, not an object, no inbounds, inbounds not a
    // list. The last three have a usable file but a resolver that is not an IPv4 address; the
    // final one would add JSON of its own if it were pasted in as text.
    const Case cases[] = {
        {"not json", kDefaultResolver},
        {"[]", kDefaultResolver},
        {"{}", kDefaultResolver},
        {"{\"inbounds\":{}}", kDefaultResolver},
        {"{\"inbounds\":[]}", "dns.example"},
        {"{\"inbounds\":[]}", "2001:db8::1"},
        {"{\"inbounds\":[]}", "1.1.1.1\"},{\"x\":\""},
    };
    for (const auto& c : cases) {
        std::string running, error;
        EXPECT_FALSE(xray_running_config(c.server_file, c.resolver, running, error))
            << c.server_file << " " << c.resolver;
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(running.empty());
    }
}
