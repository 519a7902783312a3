// Which of the desktop's proxy settings are put back after we pointed them at our ports.
#include <gtest/gtest.h>

#include "system_proxy/proxy_state.hpp"
#include "system_proxy/saved_proxy_file.hpp"

#include <fstream>

#include "temp_app.hpp"

namespace {

using kvq::system_proxy::ProxySetting;
using kvq::system_proxy::ProxySnapshot;

// Values are kept in the settings' text form: strings carry their own single quotes and numbers do
// not, so an empty host is '' and an unset port is 0.
struct Entry {
    std::string host;
    std::string port;
};

ProxySnapshot settings(const std::string& mode, Entry http, Entry https, Entry socks) {
    return {{"mode", mode},
            {"autoconfig-url", "''"},
            {"http.host", http.host},
            {"http.port", http.port},
            {"https.host", https.host},
            {"https.port", https.port},
            {"socks.host", socks.host},
            {"socks.port", socks.port}};
}

const Entry kNone{"''", "0"};
const Entry kCorp{"'proxy.corp'", "3128"};
// These ports must match what proxy_ports gives for Xray; SetWritesEveryEntryBeforeTheMode
// compares the two.
const Entry kOurHttp{"'127.0.0.1'", "61001"};
const Entry kOurSocks{"'127.0.0.1'", "61000"};

}  // namespace

namespace kvq::system_proxy {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in ProxySetting's
// namespace; failed comparisons then print readable settings.
void PrintTo(const ProxySetting& setting, std::ostream* out) {
    *out << setting.schema << " " << setting.key << " " << setting.value;
}
}  // namespace kvq::system_proxy

namespace {

// Splits at the first dot: "http.host" becomes key "host" in schema org.gnome.system.proxy.http,
// while "mode" has no dot and belongs to the root schema.
ProxySetting set(const std::string& key, const std::string& value) {
    const auto dot = key.find('.');
    if (dot == std::string::npos)
        return {"org.gnome.system.proxy", key, value};
    return {"org.gnome.system.proxy." + key.substr(0, dot), key.substr(dot + 1), value};
}

// The order counts, because plans are compared as vectors: http, https, socks, and each host
// before its port.
std::vector<ProxySetting> entries_back(const Entry& http, const Entry& https, const Entry& socks) {
    return {set("http.host", http.host),   set("http.port", http.port),
            set("https.host", https.host), set("https.port", https.port),
            set("socks.host", socks.host), set("socks.port", socks.port)};
}

std::vector<ProxySetting> operator+(std::vector<ProxySetting> a,
                                    const std::vector<ProxySetting>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ProxyRestore, PutsBackOnlyWhatStillPointsAtUs) {
    const auto ours = settings("'manual'", kOurHttp, kOurHttp, kOurSocks);
    const auto user_none = settings("'none'", kNone, kNone, kNone);
    const auto user_pac = settings("'auto'", kNone, kNone, kNone);
    const auto user_manual = settings("'manual'", kCorp, kCorp, kCorp);
    struct Case {
        const char* label;
        ProxySnapshot now;
        // Empty when no copy was saved; the plan can then only switch the mode off.
        std::optional<ProxySnapshot> saved;
        std::vector<ProxySetting> expected;
    };
    // The plan leaves out values that already match. With the user's manual proxy saved, the mode
    // is 'manual' on both sides, so only entries are written; with our host beside port 3128, only
    // the host is. The mode is touched only while it is still 'manual' and no entry is the user's
    // own: with http at proxy.corp, https and socks are put back but the mode stays. An entry at
    // port 61000 counts as ours even under http.
    const std::vector<Case> cases = {
        {"no copy: mode off", ours, std::nullopt, {set("mode", "'none'")}},
        {"no copy, not ours", user_manual, std::nullopt, {}},
        {"mode first, then every entry", ours, user_none,
         std::vector{set("mode", "'none'")} + entries_back(kNone, kNone, kNone)},
        {"the user's PAC comes back", ours, user_pac,
         std::vector{set("mode", "'auto'")} + entries_back(kNone, kNone, kNone)},
        {"the user's manual proxy comes back", ours, user_manual,
         entries_back(kCorp, kCorp, kCorp)},
        {"Clash ports count as ours", settings("'manual'", kOurSocks, kOurSocks, kOurSocks),
         user_none, std::vector{set("mode", "'none'")} + entries_back(kNone, kNone, kNone)},
        {"killed after the first entry: mode never changed",
         settings("'none'", kOurHttp, kNone, kNone),
         user_none,
         {set("http.host", "''"), set("http.port", "0")}},
        {"killed between a host and its port",
         settings("'manual'", {"'127.0.0.1'", "3128"}, kCorp, kCorp),
         user_manual,
         {set("http.host", "'proxy.corp'")}},
        {"the user set their own proxy since",
         settings("'manual'", kCorp, kCorp, kCorp),
         user_none,
         {}},
        {"the user switched the mode off since: entries only",
         settings("'none'", kOurHttp, kOurHttp, kOurSocks), user_pac,
         entries_back(kNone, kNone, kNone)},
        {"an entry the user set since keeps the mode theirs",
         settings("'manual'", kCorp, kOurHttp, kOurSocks),
         user_none,
         {set("https.host", "''"), set("https.port", "0"), set("socks.host", "''"),
          set("socks.port", "0")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(kvq::system_proxy::restore_plan(c.now, c.saved), c.expected);
    }
}

TEST(ProxyRestore, SetWritesEveryEntryBeforeTheMode) {
    const auto writes = kvq::system_proxy::settings_for(kvq::proxy_ports(kvq::CoreMode::Xray));
    ASSERT_EQ(writes.size(), 7u);
    // The mode comes last so that stopping partway leaves the desktop on its earlier mode, not on
    // half-written entries. Restoring goes the other way and writes the mode first.
    EXPECT_EQ(writes.back(), set("mode", "manual"));
    // Leaves off the last write, the mode, and compares the six entries in order.
    EXPECT_EQ(std::vector(writes.begin(), writes.end() - 1),
              entries_back(kOurHttp, kOurHttp, kOurSocks));
}

TEST(ProxyRestore, TheSavedCopyTravelsAsJson) {
    const auto copy = settings("'auto'", kNone, kNone, kNone);
    EXPECT_EQ(kvq::system_proxy::snapshot_from_json(kvq::system_proxy::snapshot_to_json(copy)),
              copy);
    // A value that is not text rejects the whole snapshot instead of just dropping that key.
    EXPECT_EQ(kvq::system_proxy::snapshot_from_json(kvq::Json::parse(R"({"mode":1})")),
              std::nullopt);
    // nullptr becomes a JSON null, which is no snapshot either.
    EXPECT_EQ(kvq::system_proxy::snapshot_from_json(nullptr), std::nullopt);
}

}  // namespace

// A saved copy that cannot be what the user had is moved aside and not used: the restore then
// only switches a mode still pointing at us to 'none'.
TEST(ProxyRestore, ASavedCopyThatCannotBeTrustedIsMovedAside) {
    struct Case {
        const char* what;
        std::string text;
        // Part of the log text that tells this refusal from the others, since every case returns
        // nullopt alike.
        const char* logged;
    };
    // Restoring a copy that names our own ports would leave the desktop pointing at us. The
    // oversized text is one byte over the cap and all spaces, which is not JSON either, so the
    // logged reason also shows that size is judged before parsing.
    const Case cases[] = {
        {"not JSON", "{\"mode\":", "ERROR: The saved proxy settings cannot be used: "},
        {"a number for a text", R"({"mode":"'manual'","http.port":3128})",
         "not an object of texts"},
        {"our own ports", R"({"mode":"'manual'","http.host":"'127.0.0.1'","http.port":"61001"})",
         "it points at our own ports"},
        {"over the cap", std::string(kvq::system_proxy::kMaxSavedProxyBytes + 1, ' '),
         "it is larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created inside the loop because all cases expect the same "Moved" line, which one left
        // by an earlier case could otherwise satisfy.
        kvq::testing::TempApp app;
        const auto file = app.dir() / "saved-proxy.json";
        // The unnamed stream closes here, so the text is on disk before it is read.
        std::ofstream(file) << c.text;
        EXPECT_EQ(kvq::system_proxy::read_saved_proxy(file), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_NE(app.log_text().find(c.logged), std::string::npos) << app.log_text();
        EXPECT_NE(app.log_text().find("Moved the saved proxy settings to "), std::string::npos);
    }
    kvq::testing::TempApp app;
    const auto file = app.dir() / "saved-proxy.json";
    // Three of the eight keys are enough: a copy need not be complete to be used.
    std::ofstream(file) << R"({"mode":"'manual'","http.host":"'proxy.corp'","http.port":"3128"})";
    ASSERT_TRUE(kvq::system_proxy::read_saved_proxy(file));
    EXPECT_TRUE(std::filesystem::exists(file)) << "a good copy stays";
}
