// Subscription import from a manual (base64) text: list splitting, manual links, the
// per-element differences from single links, failures and update_sub.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <mutex>

#include <filesystem>
#include <set>

#include "app/setup.hpp"
#include "config/config.hpp"
#include "dispatch_helpers.hpp"
#include "import/servers_swap.hpp"
#include "import/staged_servers.hpp"
#include "import/subscription.hpp"
#include "plumbing/base64.hpp"
#include "temp_app.hpp"

using kvq::Json;
using kvq::testing::invoke;
using kvq::testing::TempApp;
namespace fs = std::filesystem;

namespace {

// The name serves twice, as the fragment that names the server and as the end of its password:
// trojan_link("a.example.net", "A") carries the password "secret-A". A log check for "secret-"
// therefore catches a leak from any link built here. The port is fixed at 443, and entry() must
// keep the same number.
std::string trojan_link(const std::string& host, const std::string& name) {
    return "trojan://secret-" + name + "@" + host + ":443?security=tls&type=tcp#" + name;
}

// Collects bare file names, so a test compares the whole folder at once and neither a missing nor
// a surplus file slips by. The set makes the directory's own order irrelevant. With the error
// code, a missing folder gives an empty set instead of an exception.
std::set<std::string> server_files(const TempApp& app) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(app.dir() / "servers", ignored))
        names.insert(e.path().filename());
    return names;
}

// Builds one element of the "servers" array as config.json holds it: an object whose single key is
// the server's name. Tests compare it whole, so an entry with any further key, such as "server",
// is unequal to it.
Json entry(const std::string& name, const std::string& host) {
    return {{name, {{"domain", host}, {"port", 443}}}};
}

}  // namespace

// A text with n line feeds gives n + 1 pieces, empty ones included: "a\n\nb\n" has three, so four
// pieces come back, and "" still gives one. The importer counts those empty pieces too, as the log
// check in the next test shows.
TEST(SubscriptionImport, SplitKeepsEmptyPieces) {
    using kvq::xray::split_lines;
    EXPECT_EQ(split_lines(""), std::vector<std::string_view>{""});
    EXPECT_EQ(split_lines("a\nb"), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(split_lines("a\n\nb\n"), (std::vector<std::string_view>{"a", "", "b", ""}));
}

TEST(SubscriptionImport, ManualSubscriptionWithTrailingLineFeedAndManualLinks) {
    TempApp app;
    const std::string manual = trojan_link("m.example.net", "Mine");
    // The manual link has to be in config.json before add_sub runs, since the command is given
    // only the subscription text and finds manual links in the config.
    kvq::Config::update([&](Json& d) { d["manual_servers"] = Json::array({manual}); });
    const std::string list = trojan_link("a.example.net", "A") + "\n" +
                             trojan_link("b.example.net", "B") + "\n" +
                             "vless://uid-c@c.example.net:443?security=reality&pbk=K#C\n";
    const std::string text = kvq::base64::encode(list);

    const auto outcome = invoke("add_sub", {{"sub", text}});
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value, Json(true));
    EXPECT_EQ(server_files(app),
              (std::set<std::string>{"a.example.net.json", "b.example.net.json",
                                     "c.example.net.json", "m.example.net.json"}));
    const Json config = kvq::Config::read();
    // Order matters here: the subscription's servers come first, as listed, and the manual one
    // follows. The third link ends in "pbk=K#C", and its fragment alone makes the name "C".
    EXPECT_EQ(config["servers"],
              Json::array({entry("A", "a.example.net"), entry("B", "b.example.net"),
                           entry("C", "c.example.net"), entry("Mine", "m.example.net")}));
    EXPECT_EQ(config["manual_servers"], Json::array({manual}));
    EXPECT_EQ(config["sub"], text);

    // Subscription elements take empty defaults for missing VLESS items and their scheme as
    // protocol.
    const std::string vless = TempApp::slurp(app.dir() / "servers" / "c.example.net.json");
    // The key is expected as "K#C", with the fragment still attached, although the same "#C" also
    // names the server. The items the link leaves out are written as empty strings, not omitted.
    // The search text is one unbroken run of the file, so key order and spacing count as well.
    EXPECT_NE(
        vless.find(
            R"("fingerprint":"","publicKey":"K#C","serverName":"","shortId":"","show":false,"spiderX":"")"),
        std::string::npos);
    const std::string log = app.log_text();
    EXPECT_NE(log.find("Got 4 servers"), std::string::npos);  // three links and the empty piece
    EXPECT_NE(log.find("Added server: a.example.net"), std::string::npos);
    EXPECT_NE(log.find("FINAL config update"), std::string::npos);
    // Three things must stay out of the log: trojan passwords (the manual link's included), the
    // VLESS user id, and the encoded subscription text, from which anyone could decode both.
    EXPECT_EQ(log.find("secret-"), std::string::npos);
    EXPECT_EQ(log.find("uid-c"), std::string::npos);
    EXPECT_EQ(log.find(text), std::string::npos);
}

TEST(SubscriptionImport, RejectedBodiesLeaveConfigAlone) {
    const std::string good = kvq::base64::encode(trojan_link("r.example.net", "R"));
    // The cut after 8 characters falls between two whole base64 groups of 4, so the line break is
    // the only thing wrong with the first text. The last case is valid base64 whose decoded bytes
    // are refused.
    const std::string cases[] = {
        good.substr(0, 8) + "\n" + good.substr(8),  // line break inside
        good + "\n",                                // line break at the end
        "http://example.com/account/key",           // not https: taken as manual, not base64
        kvq::base64::encode("\xFF\xFE not UTF-8"),
    };
    // A fresh TempApp for each text keeps one case's config and files from hiding a change made by
    // the next. The "old" entry is there to show that the stored list survives the failure.
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        TempApp app;
        kvq::Config::update([](Json& d) { d["servers"] = Json::array({"old"}); });
        const auto outcome = invoke("add_sub", {{"sub", text}});
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, Json(false));
        const Json config = kvq::Config::read();
        EXPECT_EQ(config["servers"], Json::array({"old"}));
        // The refused text is not stored either, unlike in the next test, where the text itself is
        // good and the failure comes later.
        EXPECT_EQ(config["sub"], "");
        EXPECT_TRUE(server_files(app).empty());
    }
}

// The text decodes, so it is already stored as "sub" when the number 1 among the manual links
// stops the import. A failed add_sub can thus leave a new "sub" behind, but no server file.
TEST(SubscriptionImport, NonStringManualLinkFailsAfterStoringSub) {
    TempApp app;
    kvq::Config::update([](Json& d) { d["manual_servers"] = Json::array({1}); });
    const std::string text = kvq::base64::encode(trojan_link("s.example.net", "S"));
    EXPECT_FALSE(invoke("add_sub", {{"sub", text}}).ok);
    EXPECT_EQ(kvq::Config::read()["sub"], text);
    EXPECT_TRUE(server_files(app).empty());
}

TEST(SubscriptionImport, UpdateSubReimportsStoredSubAndManualLinks) {
    TempApp app;
    const std::string manual1 = trojan_link("m1.example.net", "M1"),
                      manual2 = trojan_link("m2.example.net", "M2");
    const std::string text = kvq::base64::encode(trojan_link("u.example.net", "U"));
    kvq::Config::update([&](Json& d) {
        d["sub"] = text;
        // The stale server is put in both places that record servers, the config and, below, the
        // folder. It must vanish from both, which shows that a refresh replaces the old list and
        // does not merge into it.
        d["servers"] = Json::array({entry("Stale", "stale.example.net")});
        d["manual_servers"] = Json::array({manual1, manual2});
    });
    std::ofstream(app.dir() / "servers" / "stale.example.net.json") << "{}";

    ASSERT_TRUE(invoke("update_sub").ok);
    EXPECT_EQ(server_files(app), (std::set<std::string>{"u.example.net.json", "m1.example.net.json",
                                                        "m2.example.net.json"}));
    const Json config = kvq::Config::read();
    // Several manual links keep their own order behind the subscription's servers, and the links
    // themselves stay stored for the next refresh.
    EXPECT_EQ(config["servers"],
              Json::array({entry("U", "u.example.net"), entry("M1", "m1.example.net"),
                           entry("M2", "m2.example.net")}));
    EXPECT_EQ(config["manual_servers"], Json::array({manual1, manual2}));
}

// Without a subscription (servers added by hand only) a refresh is no failure: it answers that
// there is none, in a plain sentence, and logs no error. A stored text too short to be one is.
TEST(SubscriptionImport, UpdateSubWithoutUsableSubChangesNothing) {
    const Json none = {{"kind", "no_subscription"},
                       {"sentence",
                        "There is no subscription to refresh: your servers were "
                        "added by hand and stay as they are."}};
    const struct {
        Json stored;  // null: no "sub" at all
        Json answer;
    } cases[] = {
        {Json(""), none}, {Json(nullptr), none}, {Json(" \n"), none}, {Json("abc"), Json(false)}};
    // The first three cases hold no subscription and get the object with the sentence. "abc" does
    // hold a text, so it takes the error path and gets a plain false.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TempApp app;
        kvq::Config::update([&](Json& d) {
            // Null stands for an absent key, so the key is erased; assigning the null would store
            // "sub" with a null value, which is a different state.
            if (c.stored.is_null())
                d.erase("sub");
            else
                d["sub"] = c.stored;
            d["servers"] = Json::array({entry("Old", "old.example.net")});
        });
        std::ofstream(app.dir() / "servers" / "old.example.net.json") << "{}";
        const auto outcome = invoke("update_sub");
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, c.answer);
        EXPECT_EQ(kvq::Config::read()["servers"], Json::array({entry("Old", "old.example.net")}));
        EXPECT_EQ(server_files(app), std::set<std::string>{"old.example.net.json"});
        // The log line is tied to the answer: it must be there for "abc" and must be absent for
        // the three cases answered with the sentence.
        const bool logged_error =
            app.log_text().find("Tried to get an invalid sub") != std::string::npos;
        EXPECT_EQ(logged_error, c.answer == Json(false));
    }
}

TEST(SubscriptionImport, ReplaceSubWithoutServersFolderCreatesIt) {
    TempApp app;
    // Removes the folder the app starts with, so the import has no live folder to replace and has
    // to put a new one in place.
    fs::remove_all(app.dir() / "servers");
    const std::string text = kvq::base64::encode(trojan_link("n.example.net", "N"));
    ASSERT_TRUE(invoke("replace_sub", {{"sub", text}}).ok);
    EXPECT_EQ(server_files(app), std::set<std::string>{"n.example.net.json"});
    EXPECT_EQ(kvq::Config::read()["servers"], Json::array({entry("N", "n.example.net")}));
    EXPECT_EQ(kvq::Config::read()["sub"], text);
    EXPECT_FALSE(fs::exists(app.dir() / "servers.staging"));
}

TEST(SubscriptionImport, LongListKeepsEveryEntryInOrder) {
    TempApp app;
    std::string list;
    const int count = 300;  // crosses several batched config writes
    for (int i = 0; i < count; ++i) {
        // The line feed goes between links only, so the list splits into exactly 300 pieces with
        // no empty one at the end.
        if (i)
            list += "\n";
        list += trojan_link("h" + std::to_string(i) + ".example.net", "N" + std::to_string(i));
    }
    ASSERT_TRUE(invoke("add_sub", {{"sub", kvq::base64::encode(list)}}).ok);
    const Json servers = kvq::Config::read()["servers"];
    ASSERT_EQ(servers.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(servers[i],
                  entry("N" + std::to_string(i), "h" + std::to_string(i) + ".example.net"));
    }
    // Every link has its own host, from h0 to h299, so no two servers compete for a file name and
    // the file count equals the link count.
    EXPECT_EQ(server_files(app).size(), static_cast<std::size_t>(count));
}

TEST(SubscriptionImport, HttpsPrefixAloneIsAnAddress) {
    struct Case {
        const char* text;
        bool fetched;
    };
    for (const Case c : {Case{"https://", true}, Case{"https:/", false}}) {
        SCOPED_TRACE(c.text);
        TempApp app;
        EXPECT_FALSE(invoke("add_sub", {{"sub", c.text}}).ok);
        const std::string log = app.log_text();
        EXPECT_EQ(log.find("sub starrts with https") != std::string::npos, c.fetched);
        EXPECT_EQ(log.find("ERROR: Could not get the sub: ") != std::string::npos, c.fetched);
        EXPECT_EQ(log.find("Detected manual sub") != std::string::npos, !c.fetched);
    }
}

TEST(SubscriptionImport, EntriesAreLoggedOnlyWhenServersTakesThem) {
    TempApp app;
    // Writes an object where the array of servers belongs. The outcome of add_sub is left
    // unchecked, because this test is only about what reaches the log.
    app.write_config(R"({"servers":{"not":"an array"}})");
    const std::string text = kvq::base64::encode(trojan_link("e.example.net", "E"));
    invoke("add_sub", {{"sub", text}});
    const std::string log = app.log_text();
    EXPECT_NE(log.find("ERROR: servers is not an array"), std::string::npos);
    // This is how the dumped entry for E would begin. Logging it would claim an addition that
    // "servers" could not take.
    EXPECT_EQ(log.find(R"({"E":{"domain")"), std::string::npos);
}

// A legal 253-character host cannot name a file ("<host>.json" is over 255 bytes): that one
// server is skipped, the rest of the refresh goes on.
TEST(SubscriptionImport, AHostTooLongForAFileNameIsSkipped) {
    TempApp app;
    const std::string label(63, 'l');
    // Three labels of 63, three dots and a last label of 61 make 253 characters. With ".json"
    // added the file name would need 258 bytes.
    const std::string long_host = label + "." + label + "." + label + "." + std::string(61, 'l');
    ASSERT_EQ(long_host.size(), 253u);
    const std::string text = kvq::base64::encode(trojan_link(long_host, "Long") + "\n" +
                                                 trojan_link("ok.example.net", "Ok"));
    // The answer is still true although one of the two servers was left out; the log line checked
    // below is the trace of the skip.
    ASSERT_EQ(invoke("replace_sub", {{"sub", text}}).value, Json(true));
    EXPECT_EQ(server_files(app), std::set<std::string>{"ok.example.net.json"});
    EXPECT_EQ(kvq::Config::read()["servers"], Json::array({entry("Ok", "ok.example.net")}));
    EXPECT_NE(app.log_text().find("the host cannot name a server file"), std::string::npos);
    // Starting a server by a 506-character name must answer with the boolean false. get<bool>()
    // throws on any other type, so an error text as answer would fail the test too.
    EXPECT_FALSE(invoke("start", {{"server", long_host + long_host}}).value.get<bool>());
}

// A manual server another process added while the list was staged (its link in config.json,
// its file in the folder being swapped out) is imported into the new folder, not lost.
TEST(SubscriptionImport, AManualServerAddedDuringARefreshIsKept) {
    TempApp app;
    std::mutex data_dir_lock;
    const fs::path staging = kvq::xray::staging_path_for(app.dir() / "servers");
    fs::create_directory(staging);
    std::ofstream(staging / "new.example.net.json") << "{}";
    const std::string late = trojan_link("late.example.net", "Late");
    kvq::Config::update([&](Json& d) { d["manual_servers"] = Json::array({late}); });
    std::ofstream(app.dir() / "servers" / "late.example.net.json") << "{}";

    // The staged list knows only New, and Late's file lies only in the folder about to be swapped
    // out. Both the Late entry and its file in the result must therefore come from the link in
    // manual_servers, read during the swap.
    const kvq::xray::StagedList list{{entry("New", "new.example.net")}, {}, "sub"};
    ASSERT_TRUE(kvq::xray::swap_in_servers(app.dir() / "servers", staging, data_dir_lock, list));
    EXPECT_EQ(kvq::Config::read()["servers"],
              Json::array({entry("New", "new.example.net"), entry("Late", "late.example.net")}));
    EXPECT_EQ(server_files(app),
              (std::set<std::string>{"new.example.net.json", "late.example.net.json"}));
}

// Added by hand on a host of the new list while it was fetched: a server of its own beside it.
TEST(SubscriptionImport, AManualServerAddedDuringARefreshOnAListedHostGetsItsOwnName) {
    TempApp app;
    std::mutex data_dir_lock;
    const fs::path staging = kvq::xray::staging_path_for(app.dir() / "servers");
    fs::create_directory(staging);
    std::ofstream(staging / "new.example.net.json") << "{}";
    const std::string late = trojan_link("new.example.net", "Late");
    kvq::Config::update([&](Json& d) { d["manual_servers"] = Json::array({late}); });

    const kvq::xray::StagedList list{{entry("New", "new.example.net")}, {}, "sub"};
    ASSERT_TRUE(kvq::xray::swap_in_servers(app.dir() / "servers", staging, data_dir_lock, list));
    Json late_entry = entry("Late", "new.example.net");
    // The plain host name is taken by the listed server, so the late one is named by host and
    // port. That name goes into the entry's "server" key and, with ".json", becomes its file name.
    late_entry["Late"]["server"] = "new.example.net:443";
    EXPECT_EQ(kvq::Config::read()["servers"],
              Json::array({entry("New", "new.example.net"), late_entry}));
    EXPECT_EQ(server_files(app),
              (std::set<std::string>{"new.example.net.json", "new.example.net:443.json"}));
    // The staged file still holds the "{}" written above, so the late server on the same host did
    // not overwrite it.
    EXPECT_EQ(TempApp::slurp(app.dir() / "servers" / "new.example.net.json"), "{}");
}

// Killed after the folders were swapped but before config.json was written: the next start
// stores the entries the journal names. Killed before the swap: nothing had changed.
TEST(SubscriptionImport, AnInterruptedSwapIsSettledAtStartUp) {
    for (const bool swapped : {true, false}) {
        SCOPED_TRACE(swapped ? "swapped" : "not swapped");
        TempApp app;
        const fs::path servers = app.dir() / "servers";
        const fs::path staging = kvq::xray::staging_path_for(servers);
        kvq::Config::update(
            [&](Json& d) { d["servers"] = Json::array({entry("Old", "old.example.net")}); });
        std::ofstream(servers / "old.example.net.json") << "{}";
        fs::create_directory(staging);
        std::ofstream(staging / "new.example.net.json") << "{}";
        struct stat info {};
        // The numbers are taken from the staging folder before any rename. A rename keeps device
        // and inode, so after the swap they belong to the live folder, while without a swap they
        // still belong to the staging folder.
        ASSERT_EQ(::stat(staging.c_str(), &info), 0);
        const Json journal = {{"device", std::uint64_t(info.st_dev)},
                              {"inode", std::uint64_t(info.st_ino)},
                              {"manual", Json::object()},
                              {"servers", Json::array({entry("New", "new.example.net")})},
                              {"sub", "the new sub"}};
        std::ofstream(servers.string() + ".swap.json") << journal.dump();
        // Exchanges the two folders by way of a third name, since a rename onto a folder that is
        // not empty fails. config.json still names Old at this point, as it would after a kill
        // between the swap and the config write.
        if (swapped) {
            fs::rename(servers, app.dir() / "aside");
            fs::rename(staging, servers);
            fs::rename(app.dir() / "aside", staging);
        }

        kvq::SetupError failure;
        ASSERT_TRUE(kvq::setup(failure)) << failure.message;
        const Json config = kvq::Config::read();
        EXPECT_EQ(config["servers"], Json::array({swapped ? entry("New", "new.example.net")
                                                          : entry("Old", "old.example.net")}));
        EXPECT_EQ(server_files(app),
                  std::set<std::string>{swapped ? "new.example.net.json" : "old.example.net.json"});
        // In either case the staging path must be gone: after a swap it held the old servers,
        // without one the new list that never went live.
        EXPECT_FALSE(fs::exists(staging));
        EXPECT_FALSE(fs::exists(servers.string() + ".swap.json"));
    }
}

// Killed in a three-rename exchange after the live folder went aside: the folder set aside is
// the only copy of the servers config.json names. It goes back whatever the journal is, and the
// log says so; a journal that cannot be read does not make it count as a leftover.
TEST(SubscriptionImport, TheFolderSetAsideGoesBackWhateverTheJournalSays) {
    // Each writer leaves the journal in a state that gives no usable record: cut off inside a key,
    // a link to a file that does not exist, one byte over 8 MiB, absent, or valid JSON that is an
    // array and not an object.
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> journals = {
        {"truncated", [](const fs::path& j) { std::ofstream(j) << R"({"device":1,"ino)"; }},
        {"a link", [](const fs::path& j) { fs::create_symlink("elsewhere.json", j); }},
        {"over 8 MiB",
         [](const fs::path& j) { std::ofstream(j) << std::string(8 * 1024 * 1024 + 1, ' '); }},
        {"missing", [](const fs::path&) {}},
        {"not JSON of ours", [](const fs::path& j) { std::ofstream(j) << "[]"; }},
    };
    for (const auto& [label, write_journal] : journals) {
        SCOPED_TRACE(label);
        TempApp app;
        const fs::path servers = app.dir() / "servers";
        kvq::Config::update(
            [&](Json& d) { d["servers"] = Json::array({entry("Old", "old.example.net")}); });
        std::ofstream(servers / "old.example.net.json") << "{}";
        fs::create_directory(kvq::xray::staging_path_for(servers));
        std::ofstream(kvq::xray::staging_path_for(servers) / "new.example.net.json") << "{}";
        // From here there is no live folder: the old servers lie under the aside name and the new
        // ones under the staging name. Only the first match what config.json lists.
        fs::rename(servers, kvq::xray::aside_path_for(servers));
        write_journal(servers.string() + ".swap.json");

        kvq::SetupError failure;
        ASSERT_TRUE(kvq::setup(failure)) << failure.message;
        EXPECT_EQ(kvq::Config::read()["servers"], Json::array({entry("Old", "old.example.net")}));
        EXPECT_EQ(server_files(app), std::set<std::string>{"old.example.net.json"});
        EXPECT_FALSE(fs::exists(kvq::xray::aside_path_for(servers)));
        EXPECT_FALSE(fs::exists(kvq::xray::staging_path_for(servers)));
        // symlink_status looks at the link itself. fs::exists would follow it, and the dangling
        // link of the second case would pass as removed even if it were still there.
        EXPECT_FALSE(fs::symlink_status(servers.string() + ".swap.json").type() !=
                     fs::file_type::not_found);
        EXPECT_NE(app.log_text().find("Putting back the servers left aside"), std::string::npos);
    }
}
