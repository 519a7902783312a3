// Share-link import: golden server files and config entries for a table of links, and the
// grammar helpers whose odd rules decide what those files hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <vector>

#include "config/config.hpp"
#include "cores/proxy_ports.hpp"
#include "dispatch_helpers.hpp"
#include "import/import_link.hpp"
#include "import/share_link.hpp"
#include "import/templates.hpp"
#include "temp_app.hpp"

using kvq::Json;
using kvq::testing::invoke;
using kvq::testing::names_in;
using kvq::testing::TempApp;
namespace fs = std::filesystem;

namespace {

// Holds cases.json and, for each case that imports, a file named after the case with the exact
// server file expected.
const fs::path kLinkFixtures = fs::path(KVQ_FIXTURES_DIR) / "links";

Json read_json_file(const fs::path& path) {
    const kvq::Result<Json> value = kvq::parse_json(TempApp::slurp(path));
    EXPECT_TRUE(value) << path << ": " << (value ? "" : value.problem().log);
    return value ? *value : Json();
}

}  // namespace

// One table drives both import routes. A case names its link, its source, the expected file and
// the expected entry; a null file means that the link must be refused.
TEST(ShareLinkImport, GoldenServerFilesAndEntries) {
    const Json cases = read_json_file(kLinkFixtures / "cases.json");
    ASSERT_TRUE(cases.is_array());
    for (const Json& c : cases) {
        const std::string name = c["case"];
        const std::string link = c["link"];
        const bool from_subscription = c["source"] == "subscription";
        SCOPED_TRACE(name);
        // A fresh app per case, so the folder listing and the configuration below show the effect
        // of this link alone.
        TempApp app;
        const fs::path servers = app.dir() / "servers";
        bool imported = false;
        if (from_subscription) {
            // Calls the import step directly, without the add_sub command around it, so there is
            // no base64 and no stored subscription text involved.
            imported = kvq::xray::add_subscription_servers(servers, {link}).imported == 1;
        } else {
            const auto outcome = invoke("add_server", {{"s", link}});
            EXPECT_EQ(outcome.value, Json(outcome.ok));
            imported = outcome.ok;
        }
        const Json config = kvq::Config::read();
        // A refused link has to leave no trace: no file, no entry and no remembered manual link.
        if (c["file"].is_null()) {
            EXPECT_FALSE(imported);
            EXPECT_TRUE(names_in(servers).empty());
            EXPECT_EQ(config["servers"], Json::array());
            EXPECT_EQ(config["manual_servers"], Json::array());
            continue;
        }
        ASSERT_TRUE(imported);
        const std::string file = c["file"];
        EXPECT_EQ(names_in(servers), std::vector<std::string>{file});
        // Compared byte by byte, so key order and spacing count, not just the JSON value.
        EXPECT_EQ(TempApp::slurp(servers / file), TempApp::slurp(kLinkFixtures / (name + ".json")));
        struct stat info {};
        ASSERT_EQ(::stat((servers / file).c_str(), &info), 0);
        // The file holds the link's credentials, so it must be readable and writable by its owner
        // alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(config["servers"], Json::array({c["entry"]}));
        // Just a link added by hand is remembered in its original form; one that came from a
        // subscription is not.
        EXPECT_EQ(config["manual_servers"],
                  from_subscription ? Json::array() : Json::array({link}));
    }
}

TEST(ShareLinkImport, LogKeepsCredentialsOut) {
    TempApp app;
    const Json cases = read_json_file(kLinkFixtures / "cases.json");
    // The cases share one app here, so the log gathers the lines of accepted and refused links
    // before it is searched.
    for (const Json& c : cases)
        invoke("add_server", {{"s", c["link"]}});
    const std::string log = app.log_text();
    EXPECT_NE(log.find("Adding server xray: trojan://@t1.example.net:443"), std::string::npos);
    EXPECT_NE(log.find("ERROR: Could not parse string to i32(integer)"), std::string::npos);
    EXPECT_NE(log.find("{\"Example\":{\"domain\":\"t1.example.net\",\"port\":443}}"),
              std::string::npos);
    // A raw string: the log holds a backslash and an "n", not a real line break, which keeps the
    // message on one line.
    EXPECT_NE(log.find(R"(Added server: Ok(\n    true,\n))"), std::string::npos);
    // The search notices a leak just for credentials carrying one of these prefixes, so a link
    // added to cases.json needs one in its secret part.
    for (const char* secret : {"pass-", "uuid-"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST(ShareLinkImport, SameLinkTwiceGivesOneFileAndTwoEntries) {
    TempApp app;
    const std::string link = "trojan://pw@twice.example.net:443?security=tls#Twice";
    EXPECT_TRUE(invoke("add_server", {{"s", link}}).ok);
    EXPECT_TRUE(invoke("add_server", {{"s", link}}).ok);
    // The file is named after the host, so the second import overwrites the first. The two lists
    // in the configuration are appended to without looking for duplicates.
    EXPECT_EQ(names_in(app.dir() / "servers"), std::vector<std::string>{"twice.example.net.json"});
    const Json config = read_json_file(app.config_path());
    const Json entry = {{"Twice", {{"domain", "twice.example.net"}, {"port", 443}}}};
    EXPECT_EQ(config["servers"], Json::array({entry, entry}));
    EXPECT_EQ(config["manual_servers"], Json::array({link, link}));
}

TEST(ShareLinkImport, ServersNotAnArrayKeepsConfigButWritesFile) {
    TempApp app;
    // `servers` is an object here, so the entry cannot be appended. The server file is written
    // before that is found out and stays behind, while the configuration keeps its exact text,
    // with no partial update of manual_servers.
    const std::string stored = R"({"manual_servers":[],"servers":{"x":1},"sub":"keep"})";
    app.write_config(stored);
    EXPECT_FALSE(invoke("add_server", {{"s", "trojan://pw@na.example.net:443#NA"}}).ok);
    EXPECT_TRUE(fs::exists(app.dir() / "servers" / "na.example.net.json"));
    EXPECT_EQ(app.config_text(), stored);
    const std::string log = app.log_text();
    EXPECT_NE(log.find("ERROR: servers is not an array"), std::string::npos);
    EXPECT_EQ(log.find(R"({"NA":{"domain")"), std::string::npos) << "no entry line";
}

TEST(ShareLinkImport, EntryIsLoggedAfterTheConfigurationIsRead) {
    TempApp app;
    ASSERT_TRUE(invoke("add_server", {{"s", "trojan://pw@o.example.net:443#O"}}).ok);
    const std::string log = app.log_text();
    // find returns the first match, so this compares the earliest read of the configuration with
    // the earliest mention of the entry.
    const auto read = log.find("Successfully read config");
    const auto entry = log.find(R"({"O":{"domain":"o.example.net","port":443}})");
    ASSERT_NE(read, std::string::npos);
    ASSERT_NE(entry, std::string::npos);
    EXPECT_LT(read, entry);
}

TEST(ShareLinkImport, HostsUpToTheLongestFileNameImport) {
    for (const std::size_t length : {240, 250}) {  // 250 + ".json" is the longest file name
        SCOPED_TRACE(length);
        TempApp app;
        // For 250 this is 246 letters plus ".net". With ".json" the name reaches 255 bytes, which
        // leaves no room for a longer temporary name built from it. It also shows that the import
        // does not enforce the 63-character limit on host labels.
        const std::string host = std::string(length - 4, 'h') + ".net";
        EXPECT_TRUE(invoke("add_server", {{"s", "trojan://pw@" + host + ":443#Long"}}).ok);
        EXPECT_EQ(names_in(app.dir() / "servers"), std::vector<std::string>{host + ".json"});
        EXPECT_EQ(kvq::Config::read()["servers"].size(), 1u);
    }
}

TEST(ShareLinkImport, UnwritableServerFileIsReported) {
    TempApp app;
    // A folder sitting at the file's path makes the write fail for every user, even root, whom
    // file permissions would not stop.
    fs::create_directory(app.dir() / "servers" / "dir.example.net.json");
    EXPECT_FALSE(invoke("add_server", {{"s", "trojan://pw@dir.example.net:443#D"}}).ok);
    EXPECT_EQ(kvq::Config::read()["servers"], Json::array());
    EXPECT_NE(app.log_text().find("ERROR: Could not create the server"), std::string::npos);
}

TEST(ShareLinkGrammar, PortText) {
    using kvq::xray::parse_port;
    // Accepts the whole signed 32-bit range with an optional sign, which is wider than real ports;
    // "-0" is 0. This step does not check for 65535, so a caller cannot take the result for a
    // valid port.
    EXPECT_EQ(parse_port("443"), 443);
    EXPECT_EQ(parse_port("+443"), 443);
    EXPECT_EQ(parse_port("-0"), 0);
    EXPECT_EQ(parse_port("2147483647"), 2147483647);
    EXPECT_EQ(parse_port("-2147483648"), -2147483648LL);
    for (const char* bad : {"", "+", "-", "443a", " 443", "2147483648", "-2147483649", "4 43",
                            "0x1BB", "99999999999999999999"}) {
        EXPECT_FALSE(parse_port(bad)) << bad;
    }
}

TEST(ShareLinkGrammar, CleaningRemovesLineFeedsAndUnicodeWhiteSpace) {
    using kvq::xray::clean;
    // Line feeds go from anywhere, so "44\n3" closes up to "443". Other white space goes just from
    // the ends: the blank inside "a b" survives below.
    EXPECT_EQ(clean(" 44\n3\n"), "443");
    EXPECT_EQ(clean("\t\r\v\f host \xC2\xA0"), "host");
    EXPECT_EQ(clean("\xE3\x80\x80"
                    "a b"
                    "\xE2\x80\x83"),
              "a b");  // U+3000, U+2003
    EXPECT_EQ(clean("\xE2\x80\x8B"
                    "x"),
              "\xE2\x80\x8B"
              "x");                                  // U+200B is not white space
    // An invalid byte is not white space, so trimming stops at it and the blanks behind it are
    // kept.
    EXPECT_EQ(clean("\xFF x \xFF"), "\xFF x \xFF");  // invalid bytes stay
}

// The host is what follows the user part's last "@" (as in a URL's authority); an "@" in the
// query or the name stays where it is.
TEST(ShareLinkGrammar, SecretHoldingAtSignStaysInTheUserPart) {
    struct Case {
        const char* link;
        const char* user;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"trojan://p@ss:w@rd@t.example.net:443?security=tls#T", "p@ss:w@rd", "t.example.net",
         "443"},
        {"vless://id@x@v.example.net:8443?security=reality&sni=s#V", "id@x", "v.example.net",
         "8443"},
        {"ss://aes-256-gcm:p@ss@s.example.net:8388#S", "aes-256-gcm:p@ss", "s.example.net", "8388"},
        {"hysteria2://pa@@ss@h.example.net:443?sni=h#H", "pa@@ss", "h.example.net", "443"},
        // As before: the first "@" when the others are in the query or the name.
        {"trojan://pw@q.example.net:443?path=%2Fa@b&type=ws#N@home", "pw", "q.example.net", "443"},
        {"trojan://p?w@n.example.net:443#me@home", "p?w", "n.example.net", "443"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const auto parts = kvq::xray::extract_parts(c.link);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->user, c.user);
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(parts->port_text, c.port);
        const std::string redacted = kvq::xray::redact_link(c.link);
        EXPECT_EQ(redacted.find(c.user), std::string::npos) << redacted;
        EXPECT_NE(redacted.find(std::string("@") + c.host + ":"), std::string::npos) << redacted;
    }
}

TEST(ShareLinkGrammar, RedactedLinks) {
    using kvq::xray::redact_link;
    EXPECT_EQ(redact_link("trojan://secret@h:1#n"), "trojan://@h:1#n");
    EXPECT_EQ(redact_link("vless://a@b@h:1#n"), "vless://@h:1#n");
    EXPECT_EQ(redact_link("trojan://secret-no-at#n"), "trojan://");
    EXPECT_EQ(redact_link("secret@h://x"), "@h://x");
    EXPECT_EQ(redact_link("plain text"), "plain text");
}

TEST(Templates, WrittenFormAndIndependence) {
    using namespace kvq::xray;
    const std::string trojan = kvq::compact(read_template());
    EXPECT_EQ(trojan.rfind("{\"dns\":", 0), 0u);
    // The ids are checked as quoted text. Both lie above 2^53, so a reader that keeps numbers as
    // doubles would change their last digits.
    for (const Json& t : {read_vless_reality_template(), read_grpc_template()}) {
        const std::string text = kvq::compact(t);
        EXPECT_EQ(text.rfind("{\"inbounds\":", 0), 0u);
        EXPECT_NE(text.find("\"id\":\"4615271496072020829\""), std::string::npos);
        EXPECT_NE(text.find("\"id\":\"4666423788083021081\""), std::string::npos);
    }
    for (const std::string& text : {trojan, kvq::compact(read_vless_reality_template())}) {
        // No blank, tab or line feed anywhere, which also rules them out inside the templates'
        // string values.
        EXPECT_EQ(text.find_first_of(" \t\n"), std::string::npos);
        EXPECT_NE(text.find("\"concurrency\":-1"), std::string::npos);
        EXPECT_NE(text.find("\"port\":61000"), std::string::npos);
        EXPECT_NE(text.find("\"port\":61001"), std::string::npos);
    }
    // The templates are data; the ports the rest of the program expects are defined once.
    for (const Json& t : {read_template(), read_vless_reality_template(), read_grpc_template()}) {
        // Keyed by protocol, so the comparison fails on a missing, an additional or a differently
        // numbered inbound. Two inbounds of one protocol would merge, the later one winning.
        std::map<std::string, int> inbound_ports;
        for (const Json& inbound : t["inbounds"])
            inbound_ports[inbound["protocol"].get<std::string>()] = inbound["port"].get<int>();
        EXPECT_EQ(inbound_ports, (std::map<std::string, int>{{"http", kvq::kHttpPort},
                                                             {"socks", kvq::kSocksPort}}));
    }
    // Importers fill in the template they receive. Changing one copy must not show up in the next
    // call, or one server's data would end up in another's file.
    Json first = read_grpc_template();
    first["outbounds"][0]["tag"] = "changed";
    EXPECT_EQ(read_grpc_template()["outbounds"][0]["tag"], "proxy");
    EXPECT_EQ(read_template(), read_template());
}
