/*
 * Checks how a stored Clash config becomes the one that runs while all programs go through the
 * VPN. The text is edited as top-level blocks rather than parsed and written anew: blocks that
 * clash with the added settings are dropped, the rest stays byte for byte, and a fixed tail is
 * appended. The name server in that tail is routed through the group of the default rule, so the
 * rules have to be understood as well. The first test compares whole outputs; the second covers
 * inputs that must be refused with a telling error.
 */
#include "system_wide/clash_running_config.hpp"

#include <gtest/gtest.h>

#include "system_wide/running_config.hpp"

namespace {

using kvq::system_wide::clash_running_config;

// What the running file appends, for a group and a line break.
std::string added(const std::string& nameserver, const std::string& eol = "\n") {
    // Builds the expected tail line by line, so the same text serves for LF and CRLF files. The
    // order and indentation are part of the check, as the result is compared as a whole.
    std::string text;
    for (const char* line :
         {"# Added while all programs go through the VPN: redirected connections and DNS.",
          "allow-lan: false", "redir-port: 61010", "dns:", "  enable: true",
          "  listen: 127.0.0.1:61011", "  ipv6: false", "  enhanced-mode: redir-host",
          "  respect-rules: false", "  nameserver:"})
        text += std::string(line) + eol;
    // `nameserver` comes already quoted: its # and a group name with blanks have to stay inside
    // one YAML string.
    text += "    - " + nameserver + eol;
    // These two lists hold the bare address without a group. It is written out here, so it has to
    // match the resolver the first test passes in.
    for (const char* list : {"proxy-server-nameserver", "default-nameserver"})
        text += "  " + std::string(list) + ":" + eol + "    - 9.9.9.9" + eol;
    return text;
}

// Ends without a line break, so a tail appended directly would run into the last rule; the
// expected text gets one "\n" first. The lines of two blanks between the rules must survive.
constexpr const char* kGenerated =
    "mixed-port: 61000\nmode: rule\n\n"
    "proxies:\n  - {name: a, type: trojan, server: h, port: 443, password: s3cr3t}\n"
    "proxy-groups:\n  - name: Auto\n    type: load-balance\n    proxies: [a]\n"
    "rules:\n  \n  - GEOIP,RU,DIRECT\n  \n  - MATCH,Auto";

TEST(ClashRunningConfig, KeepsTheRestByteForByteAndAddsThePortsOnce) {
    // A dropped block runs up to the next top-level key, so the comment "# the servers" goes with
    // the dns block above it, while bind-address stays. Indented keys and block text are left
    // alone. The group comes from the first MATCH in the top-level rules: Auto, not Wrong, Later
    // or Nested. FINAL counts as MATCH, and global mode gives GLOBAL even where the rule says
    // DIRECT. A doubled quote in a group name stays doubled, since the result is single-quoted
    // again.
    const struct {
        const char* name;
        std::string stored;
        std::string kept;  // what stays of the stored text
        std::string nameserver;
    } cases[] = {
        {"as generated", kGenerated, std::string(kGenerated) + "\n", "'tcp://9.9.9.9#Auto'"},
        {"its own dns, tun and allow-lan blocks",
         "mixed-port: 61000\nallow-lan: true\nbind-address: '*'\ndns:\n  enable: true\n"
         "  nameserver:\n    - 223.5.5.5\n# the servers\nproxies: []\ntun:\n  enable: true\n"
         "rules:\n  - MATCH,Auto\n",
         "mixed-port: 61000\nbind-address: '*'\nproxies: []\nrules:\n  - MATCH,Auto\n",
         "'tcp://9.9.9.9#Auto'"},
        {"its own redirect ports, the last block without a line break",
         "mixed-port: 61000\nrules:\n- MATCH, Auto # default\nredir-port: 7892\n"
         "tproxy-port: 7893",
         "mixed-port: 61000\nrules:\n- MATCH, Auto # default\n", "'tcp://9.9.9.9#Auto'"},
        {"CRLF lines", "mixed-port: 61000\r\ndns:\r\n  enable: false\r\nrules:\r\n  - MATCH,Auto",
         "mixed-port: 61000\r\nrules:\r\n  - MATCH,Auto\r\n", "'tcp://9.9.9.9#Auto'"},
        {"dns: where it is not a top-level key",
         "mixed-port: 61000\nproxies:\n  - name: \"dns: x\"\n    dns:\n      - 1.2.3.4\n"
         "    note: |\n      dns: inside a block of text\n      - MATCH,Wrong\n"
         "rules:\n  - 'DOMAIN,dns:x,DIRECT'\n  - \"MATCH,Auto\"\n  - MATCH,Later\n"
         "rule-providers:\n  p:\n    - MATCH,Nested\n",
         "mixed-port: 61000\nproxies:\n  - name: \"dns: x\"\n    dns:\n      - 1.2.3.4\n"
         "    note: |\n      dns: inside a block of text\n      - MATCH,Wrong\n"
         "rules:\n  - 'DOMAIN,dns:x,DIRECT'\n  - \"MATCH,Auto\"\n  - MATCH,Later\n"
         "rule-providers:\n  p:\n    - MATCH,Nested\n",
         "'tcp://9.9.9.9#Auto'"},
        {"a group named with blanks, a quote and an emoji, under the old name FINAL",
         "rules:\n  - 'FINAL,\xF0\x9F\x9A\x80 Bob''s group'\n",
         "rules:\n  - 'FINAL,\xF0\x9F\x9A\x80 Bob''s group'\n",
         "'tcp://9.9.9.9#\xF0\x9F\x9A\x80 Bob''s group'"},
        {"global mode", "mode: Global\nrules:\n  - MATCH,DIRECT\n",
         "mode: Global\nrules:\n  - MATCH,DIRECT\n", "'tcp://9.9.9.9#GLOBAL'"},
    };
    for (const auto& c : cases) {
        const auto made = clash_running_config(c.stored, "9.9.9.9");
        // Stops here on a refusal, as there is then no text to dereference below.
        ASSERT_TRUE(made) << c.name << ": " << made.problem().log;
        const std::string& running = *made;
        // The tail has to follow the line ending of the stored text; a mix of both would fail the
        // comparison.
        const std::string eol = c.kept.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        EXPECT_EQ(running, c.kept + added(c.nameserver, eol)) << c.name;
    }
}

TEST(ClashRunningConfig, RefusesWhatTextCannotExtendSafely) {
    // `error` is a part of the log text, often with the line number, so a refusal for another
    // reason does not pass. The first two rows use a config that is otherwise accepted, which
    // leaves the resolver as the cause. The anchor row is refused because dropping the dns block
    // would remove &d while *d in the proxies still refers to it.
    const struct {
        const char* stored;
        const char* resolver;
        const char* error;
    } cases[] = {
        {kGenerated, "dns.example", "not an IPv4 address"},
        {kGenerated, "2001:db8::1", "not an IPv4 address"},
        // The split into top-level blocks.
        {"mixed-port: 1\rdns: x\nrules:\n  - MATCH,A", "1.1.1.1", "line 1: a carriage return"},
        {"mixed-port: 1\nproxies:\n  - name: \"a\ndns: b\"\nrules:\n  - MATCH,A", "1.1.1.1",
         "line 3: a quoted or flow value that goes on past its line"},
        {"rules: [\nMATCH,A]\n", "1.1.1.1", "line 1: a quoted or flow value"},
        {"proxies: [{name: 'a', x: [1,\n    2]}]\nrules:\n  - MATCH,A", "1.1.1.1",
         "line 1: a quoted or flow value"},
        {"mixed-port: 1\n---\nrules:\n  - MATCH,A", "1.1.1.1", "line 2: a document marker"},
        {"<<: *base\nrules:\n  - MATCH,A", "1.1.1.1", "line 1: a merge key"},
        {"? complex\nrules:\n  - MATCH,A", "1.1.1.1", "line 1: a top-level line starting with"},
        {"mixed-port: 1\nhello\nrules:\n  - MATCH,A", "1.1.1.1", "line 2: neither indented"},
        {"  mixed-port: 1\nrules:\n  - MATCH,A", "1.1.1.1", "line 1: content before the first"},
        {"dns: &d\n  enable: true\nproxies:\n  - dns: *d\nrules:\n  - MATCH,A", "1.1.1.1",
         "the anchor &d is used outside"},
        // The default route.
        {"mixed-port: 1\n", "1.1.1.1", "there are no rules"},
        {"rules: [MATCH,A]\n", "1.1.1.1", "line 1: the rules are not a list"},
        {"rules:\n  - DOMAIN,a.example,A\n", "1.1.1.1", "no MATCH rule"},
        {"rules:\n  - MATCH\n", "1.1.1.1", "line 2: the MATCH rule names no proxy group"},
        {"rules:\n  - MATCH,DIRECT\n", "1.1.1.1", "the default route is DIRECT"},
        {"rules:\n  - \"MATCH,\\u0041\"\n", "1.1.1.1", "line 2: a rule that is not"},
        {"mode: direct\nrules:\n  - MATCH,A\n", "1.1.1.1", "in mode \"direct\""},
        {"rules:\n  - MATCH,Fast&Cheap\n", "1.1.1.1", "cannot carry"},
    };
    for (const auto& c : cases) {
        const auto refused = clash_running_config(c.stored, c.resolver);
        // A config accepted by mistake has no problem to read, so the test has to stop before the
        // next line.
        ASSERT_FALSE(refused) << c.stored;
        const std::string& error = refused.problem().log;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.stored << "\n" << error;
    }
}

}  // namespace
