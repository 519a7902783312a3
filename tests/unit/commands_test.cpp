// The command interface and the preference, selection and list commands, through the table.
#include <gtest/gtest.h>

#include <set>

#include "commands/settings_window.hpp"
#include "config/config.hpp"
#include "dispatch_helpers.hpp"
#include "temp_app.hpp"

using kvq::Json;
using kvq::testing::invoke;
using kvq::testing::TempApp;

namespace {

// The answer is compared as JSON, so nullptr here means a command that succeeds with null. Both
// checks are non-fatal and carry the label, so one run can report several failed steps; the value
// is printed with the first check because a refusal puts its message there.
void expect_ok(const kvq::commands::Outcome& o, const Json& value, const std::string& what) {
    EXPECT_TRUE(o.ok) << what << ": " << o.value;
    EXPECT_EQ(o.value, value) << what;
}

// A refusal uses the same value field as a success, so the ok flag has to be checked too: get_sub
// refuses with a plain false, which is also what is_clash answers when it succeeds.
void expect_err(const kvq::commands::Outcome& o, const Json& value, const std::string& what) {
    EXPECT_FALSE(o.ok) << what << ": " << o.value;
    EXPECT_EQ(o.value, value) << what;
}

}  // namespace

// The error texts are compared whole, so a change of wording in the dispatcher has to be made here
// as well.
TEST(Dispatch, UnknownNamesAndArgumentErrors) {
    TempApp app;
    const std::string stored = R"({"manual_servers":["L0","L1"],"selected_server":"a"})";
    // A list and a selection are stored first, so that a refused set_selected_server or
    // delete_manual_server that acted all the same would show in the comparison at the end.
    app.write_config(stored);
    struct Case {
        const char* name;
        Json args;
        std::string error;
    };
    // Names match by exact case, so Stop is not stop. For a u64 argument, -1 is an integer outside
    // the range and gives "invalid value", while 1.5 and the text "0" have the wrong type and give
    // "invalid type". An array in place of the argument object is answered like a missing key.
    const Case cases[] = {
        {"foo", Json::object(), "command foo not found"},
        {"Stop", Json::object(), "command Stop not found"},
        {"GET_NEW", Json::object(), "command GET_NEW not found"},
        {"set_selected_server", Json::object(),
         "invalid args `server` for command `set_selected_server`: command set_selected_server "
         "missing required key server"},
        {"set_selected_server",
         {{"server", 5}},
         "invalid args `server` for command `set_selected_server`: invalid type: integer `5`, "
         "expected a string"},
        {"delete_manual_server",
         {{"server", -1}},
         "invalid args `server` for command `delete_manual_server`: invalid value: integer `-1`, "
         "expected u64"},
        {"delete_manual_server",
         {{"server", 1.5}},
         "invalid args `server` for command `delete_manual_server`: invalid type: floating point "
         "`1.5`, expected u64"},
        {"delete_manual_server",
         {{"server", "0"}},
         "invalid args `server` for command `delete_manual_server`: invalid type: string \"0\", "
         "expected u64"},
        {"delete_manual_server", Json::array(),
         "invalid args `server` for command `delete_manual_server`: command delete_manual_server "
         "missing required key server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " " << c.args);
        expect_err(invoke(c.name, c.args), c.error, c.name);
    }
    EXPECT_EQ(app.config_text(), stored);  // nothing changed
}

// The entry is made by hand and handed straight to decode_args without passing through the table.
// Its handler can therefore be nullptr, as long as decoding does not call it.
TEST(Dispatch, Int32ArgumentRange) {
    // Decoding is the dispatcher's; a table entry with an i32 argument shows the bounds.
    kvq::commands::Command probe{"probe",
                                 kvq::commands::Kind::Immediate,
                                 {{"timeout", kvq::commands::ArgType::Int32}},
                                 nullptr};
    struct Case {
        Json value;
        bool accepted;
    };
    // Both ends of the range, -2^31 and 2^31 - 1, are accepted, and -2147483649 is one step below
    // the lower end. The type counts as well as the size: 1.0 is refused although it is a whole
    // number, and so are the text "5" and null.
    const Case cases[] = {{2147483647, true},    {-2147483648LL, true},  {0, true},
                          {3000000000LL, false}, {-2147483649LL, false}, {1.0, false},
                          {"5", false},          {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        kvq::commands::Args out;
        Json error;
        // The nested braces build the object {"timeout": value}. The value keeps its JSON type on
        // the way in, which is what lets the 1.0 row differ from an integer 1.
        EXPECT_EQ(decode_args(probe, {{"timeout", c.value}}, out, error), c.accepted);
        if (!c.accepted) {
            // Searching backwards from position 0 can only match at the very start, so this tests
            // the prefix and leaves the reason after it open, which differs between a wrong type
            // and a wrong range.
            EXPECT_EQ(
                error.get<std::string>().rfind("invalid args `timeout` for command `probe`: ", 0),
                0u);
        }
    }
}

// The flag is read back through is_clash after each change, so a setter that answers null without
// storing anything fails here.
TEST(Preferences, ClashAndTunFlags) {
    TempApp app;
    expect_ok(invoke("is_clash"), false, "fresh");
    expect_ok(invoke("enable_clash"), nullptr, "enable");
    expect_ok(invoke("is_clash"), true, "enabled");
    expect_ok(invoke("disable_clash"), nullptr, "disable");
    expect_ok(invoke("is_clash"), false, "disabled");
    // Disabling leaves the key in place with the value false; it does not remove it.
    EXPECT_NE(app.config_text().find("\"is_clash\":false"), std::string::npos);
    EXPECT_NE(app.log_text().find("INFO   ENABLE CLASH\n"), std::string::npos);
    EXPECT_NE(app.log_text().find("INFO   Write config\n"), std::string::npos);

    // Unlike the clash pair, the tun commands answer and log but must leave the stored
    // configuration byte for byte as it was. The copy is taken after the last clash change, so any
    // difference comes from the calls below.
    const std::string before = app.config_text();
    expect_ok(invoke("enable_tun"), nullptr, "enable_tun");
    expect_ok(invoke("disable_tun"), nullptr, "disable_tun");
    expect_ok(invoke("is_tun"), false, "is_tun");
    expect_ok(invoke("check_permissions"), true, "check_permissions");
    EXPECT_EQ(app.config_text(), before);
    EXPECT_NE(app.log_text().find("INFO   ENABLE TUN\n"), std::string::npos);

    // Only a JSON true turns the flag on. The text "true", the number 1 and a file that cannot be
    // parsed all read as off, and the command still succeeds.
    for (const char* stored : {R"({"is_clash":"true"})", R"({"is_clash":1})", "garbage"}) {
        app.write_config(stored);
        expect_ok(invoke("is_clash"), false, stored);
    }
}

TEST(Preferences, SystemWideChoicesAreStoredAndChecked) {
    TempApp app;
    // Invokes the command anew at each use, so each check sees the state stored at that moment and
    // not an answer taken earlier.
    auto shown = [] { return invoke("get_system_wide").value; };
    EXPECT_EQ(shown()["on"], false);
    EXPECT_EQ(shown()["udp"], "block");
    EXPECT_EQ(shown()["resolver"], "1.1.1.1");
    EXPECT_EQ(shown()["resolved"], false);  // every user's lookups: only when asked for
    // Here (root, or no helper installed for the test build) the mode says why it cannot be had.
    EXPECT_EQ(shown()["available"], shown()["unavailable_reason"].is_null());

    // The four choices are set one after the other and read back only afterwards, so a setter that
    // wrote over another one's key would be noticed.
    expect_ok(invoke("enable_system_wide"), nullptr, "enable");
    expect_ok(invoke("set_system_wide_udp", {{"udp", "direct"}}), nullptr, "udp");
    expect_ok(invoke("set_system_wide_resolver", {{"resolver", "9.9.9.9"}}), nullptr, "resolver");
    expect_ok(invoke("enable_system_wide_resolved"), nullptr, "resolved");
    EXPECT_EQ(shown()["on"], true);
    EXPECT_EQ(shown()["resolved"], true);
    EXPECT_EQ(shown()["udp"], "direct");
    EXPECT_EQ(shown()["resolver"], "9.9.9.9");

    // The choice is matched exactly: "Direct" fails on its capital letter, and the empty text does
    // not fall back to the default.
    for (const char* udp : {"sideways", "", "Direct"})
        expect_err(invoke("set_system_wide_udp", {{"udp", udp}}), "Choose \"block\" or \"direct\".",
                   udp);
    // Only a complete dotted IPv4 address passes. A host name, an IPv6 address, three parts
    // instead of four, a trailing blank and an empty text all get the same message.
    for (const char* resolver : {"dns.example", "2001:db8::1", "1.1.1", "1.1.1.1 ", ""})
        expect_err(invoke("set_system_wide_resolver", {{"resolver", resolver}}),
                   "Enter an IPv4 address, such as 1.1.1.1.", resolver);
    EXPECT_EQ(shown()["udp"], "direct");
    EXPECT_EQ(shown()["resolver"], "9.9.9.9");

    // A stored value that is not one of ours counts as the default.
    app.write_config(R"({"system_wide":"yes","system_wide_udp":7,"system_wide_resolver":"x",)"
                     R"("system_wide_resolved":"yes"})");
    // Each stored value is wrong in its own way: "yes" is not a JSON boolean, 7 is not a text, and
    // "x" is a text but no address. Reading falls back for each key separately, without an error.
    EXPECT_EQ(shown()["on"], false);
    EXPECT_EQ(shown()["resolved"], false);
    EXPECT_EQ(shown()["udp"], "block");
    EXPECT_EQ(shown()["resolver"], "1.1.1.1");
    // Disabling also has to work over the malformed "yes" stored above: the key ends up as a real
    // false.
    expect_ok(invoke("disable_system_wide"), nullptr, "disable");
    EXPECT_NE(app.config_text().find("\"system_wide\":false"), std::string::npos);
    expect_ok(invoke("disable_system_wide_resolved"), nullptr, "disable resolved");
    EXPECT_NE(app.config_text().find("\"system_wide_resolved\":false"), std::string::npos);
}

// The first call answers true and stores "new":false, which makes the second call answer false.
// The unknown argument in the first call is ignored, not refused.
TEST(Preferences, GetNewReportsOnceAndWritesCompactForm) {
    TempApp app;
    expect_ok(invoke("get_new", {{"ignored", 1}}), true, "first");
    EXPECT_EQ(app.config_text(),
              R"({"auto_support":false,"clash":false,"manual_servers":[],"new":false,)"
              R"("selected_server":"","servers":[],"sub":"","tun":false})");
    expect_ok(invoke("get_new"), false, "second");
    const std::string log = app.log_text();
    EXPECT_NE(log.find("INFO   Getting new\n"), std::string::npos);
    // The search finds the first occurrence of each, so this checks that the answer true was
    // logged before the answer false.
    EXPECT_LT(log.find("INFO   true\n"), log.find("INFO   false\n"));

    // An unparsable file is moved aside and the program starts afresh: new again.
    app.write_config("{broken");
    expect_ok(invoke("get_new"), true, "unparsable");
    EXPECT_EQ(app.config_text(),
              R"({"auto_support":false,"clash":false,"manual_servers":[],"new":false,)"
              R"("selected_server":"","servers":[],"sub":"","tun":false})");
}

// The length that counts is that of the stored value's JSON text, quotes included, and at least 6
// bytes are needed: "abc" has 5 and is refused, "abcd" has 6 and passes. The accented letter takes
// two bytes, so its text has 4. The number 123456 has 6 bytes and is refused all the same, because
// it is not a string. A refusal answers false and logs the value in its JSON form.
TEST(Preferences, GetSubLengthRule) {
    TempApp app;
    struct Case {
        std::string stored;  // the JSON text of sub, or empty for absent
        bool ok;
        Json answer;
        std::string logged;
    };
    const Case cases[] = {
        {"\"abc\"", false, false, "Tried to get an invalid sub: \"abc\"\n"},
        {"\"abcd\"", true, "abcd", ""},
        {"\"\"", false, false, "Tried to get an invalid sub: \"\"\n"},
        {"", false, false, "Tried to get an invalid sub: null\n"},
        {"123456", false, false, "Tried to get an invalid sub: 123456\n"},
        {"\"\\n\\n\"", true, "\n\n", ""},  // text of 6 bytes after escaping
        {"\"é\"", false, false, "Tried to get an invalid sub: \"é\"\n"},
    };
    for (const Case& c : cases) {
        // An empty row writes a configuration without the key, which the command reports as null.
        app.write_config(c.stored.empty() ? "{}" : "{\"sub\":" + c.stored + "}");
        auto outcome = invoke("get_sub");
        EXPECT_EQ(outcome.ok, c.ok) << c.stored;
        EXPECT_EQ(outcome.value, c.answer) << c.stored;
        if (!c.logged.empty()) {
            EXPECT_NE(app.log_text().find("ERROR  " + c.logged), std::string::npos) << c.stored;
        }
    }
}

// The answer is the value's JSON text with the quote characters taken out, not the decoded string.
// Escapes therefore stay: a stored a"b is written "a\"b" and comes back as a\b. For the same
// reason a missing key answers the text null, and a list keeps its brackets.
TEST(Preferences, SelectedServerTextForm) {
    TempApp app;
    struct Case {
        std::string stored;
        std::string answer;
    };
    const Case cases[] = {
        {"", "null"},
        {R"("host.example.com")", "host.example.com"},
        {R"("a\\b")", "a\\\\b"},  // stored a\b, answered a\\b
        {R"("a\"b")", "a\\b"},    // stored a"b, answered a\b
        {"42", "42"},
        {R"(["x"])", "[x]"},
    };
    for (const Case& c : cases) {
        app.write_config(c.stored.empty() ? "{}" : "{\"selected_server\":" + c.stored + "}");
        expect_ok(invoke("get_selected_server"), c.answer, c.stored);
    }
    // Blanks around the name are kept. The new text replaces the list left by the last row, so the
    // setter does not depend on the type of the old value.
    expect_ok(invoke("set_selected_server", {{"server", " spaced "}}), nullptr, "set");
    EXPECT_EQ(app.config_text(), R"({"selected_server":" spaced "})");
    expect_ok(invoke("get_selected_server"), " spaced ", "read back");
    EXPECT_NE(app.log_text().find("INFO   Setting selected server\n"), std::string::npos);
    EXPECT_NE(app.log_text().find("INFO   Getting selected server\n"), std::string::npos);
}

// The list shows only the strings, but the index given to delete_manual_server counts every stored
// entry. With ["L0",5,"L1"] the list shows L1 in second place, while index 1 deletes the 5.
// Unrelated keys must survive the rewrite.
TEST(ServerLists, ManualServersListAndDelete) {
    TempApp app;
    app.write_config(R"({"manual_servers":["L0",5,"L1"],"other":1})");
    expect_ok(invoke("get_manual_servers"), Json{"L0", "L1"}, "strings only");
    expect_ok(invoke("delete_manual_server", {{"server", 1}}), nullptr, "delete the number");
    EXPECT_EQ(app.config_text(), R"({"manual_servers":["L0","L1"],"other":1})");
    expect_ok(invoke("delete_manual_server", {{"server", 0}}), nullptr, "delete first");
    // Braces around a single text make a JSON array with one element, not a string, so this
    // expects ["L1"].
    expect_ok(invoke("get_manual_servers"), Json{"L1"}, "after");

    // Index 1 has nothing to delete in any of these: it is one past the end of a one-entry list,
    // or there is no list at all. The command answers null each time and does not treat it as an
    // error.
    for (const std::string& stored : std::vector<std::string>{
             R"({"manual_servers":["L0"]})", R"({"manual_servers":"x"})", "{}", "not json"}) {
        SCOPED_TRACE(stored);
        app.write_config(stored);
        expect_ok(invoke("delete_manual_server", {{"server", 1}}), nullptr, stored);
        // Text that is not JSON is moved aside and the default text takes its place.
        EXPECT_EQ(app.config_text(),
                  stored == "not json" ? std::string(kvq::Config::kDefaultText) : stored);
        // Only the first row holds a usable list. A value of the wrong type, a missing key and a
        // replaced file all give an empty list.
        expect_ok(invoke("get_manual_servers"),
                  stored.find("[\"L0\"]") != std::string::npos ? Json{"L0"} : Json::array(),
                  stored);
    }
    const std::string log = app.log_text();
    EXPECT_NE(log.find("INFO   Deleting manual server\n"), std::string::npos);
    EXPECT_NE(log.find("INFO   Deleted manual server\n"), std::string::npos);
    EXPECT_NE(log.find("INFO   Getting manual servers\n"), std::string::npos);
}

// Clearing removes the servers folder and the stored settings but leaves clash.yaml where it is.
TEST(ServerLists, ClearReturnsToFirstRun) {
    TempApp app;
    std::ofstream(app.dir() / "servers" / "host.json") << "{}";
    std::ofstream(app.dir() / "clash.yaml") << "x";
    app.write_config(
        R"({"sub":"https://example.com/account/key","new":false,"manual_servers":["L"]})");
    expect_ok(invoke("clear"), nullptr, "clear");
    EXPECT_FALSE(std::filesystem::exists(app.dir() / "servers"));
    EXPECT_TRUE(std::filesystem::exists(app.dir() / "clash.yaml"));
    // This call writes a configuration again, so the first clear below has something to remove and
    // the second follows directly on an already cleared folder. Both must succeed.
    expect_ok(invoke("get_new"), true, "first run again");
    expect_err(invoke("get_sub"), false, "no sub");
    expect_ok(invoke("get_manual_servers"), Json::array(), "no links");
    expect_ok(invoke("clear"), nullptr, "clear twice");
    expect_ok(invoke("clear"), nullptr, "nothing left to clear");
    EXPECT_NE(app.log_text().find("INFO   Clear\n"), std::string::npos);
}

TEST(ServerLists, GetLogsAnswersTodaysLog) {
    TempApp app;
    // Run only for the line it logs, so that there is known text to look for in the answer.
    invoke("get_manual_servers");
    auto outcome = invoke("get_logs");
    // Fatal on purpose: the next line reads the answer as a string, which would throw if a refusal
    // carried another type.
    ASSERT_TRUE(outcome.ok);
    const std::string text = outcome.value.get<std::string>();
    EXPECT_NE(text.find("Getting manual servers\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    // With today's file gone the command answers an empty text and does not fail.
    std::filesystem::remove(app.dir() / kvq::day_log_name());
    expect_ok(invoke("get_logs"), "", "missing log");
}

TEST(CommandTable, NamesAndKinds) {
    // The table must mark these two as Immediate and no other command; the comparison in the loop
    // works in both directions.
    const std::set<std::string> immediate = {"get_manual_servers", "delete_manual_server"};
    const std::set<std::string> expected = {"start",
                                            "stop",
                                            "get_connection",
                                            "get_traffic",
                                            "is_clash",
                                            "enable_clash",
                                            "disable_clash",
                                            "is_tun",
                                            "enable_tun",
                                            "disable_tun",
                                            "check_permissions",
                                            "get_new",
                                            "get_sub",
                                            "get_selected_server",
                                            "set_selected_server",
                                            "clear",
                                            "get_logs",
                                            "get_log_lines",
                                            "get_manual_servers",
                                            "delete_manual_server",
                                            "add_server",
                                            "add_sub",
                                            "replace_sub",
                                            "update_sub",
                                            "set_proxy",
                                            "unset_proxy",
                                            "is_supported",
                                            "is_plasma_desktop",
                                            "check_auto_support",
                                            "get_servers",
                                            "test_servers",
                                            "test_real_delays",
                                            "check_update_required",
                                            "open_settings",
                                            "read_clipboard",
                                            "take_config_notice",
                                            "get_cores",
                                            "refresh_if_due",
                                            "get_autorun",
                                            "enable_start_at_login",
                                            "disable_start_at_login",
                                            "enable_connect_at_start",
                                            "get_failover",
                                            "enable_failover",
                                            "disable_failover",
                                            "get_notifications",
                                            "enable_notifications",
                                            "disable_notifications",
                                            "disable_connect_at_start",
                                            "get_free_hidden_window",
                                            "enable_free_hidden_window",
                                            "disable_free_hidden_window",
                                            "get_core",
                                            "cancel_core_fetch",
                                            "check_core_updates",
                                            "use_previous_core",
                                            "get_system_wide",
                                            "enable_system_wide",
                                            "disable_system_wide",
                                            "enable_system_wide_resolved",
                                            "disable_system_wide_resolved",
                                            "enable_kill_switch",
                                            "disable_kill_switch",
                                            "set_system_wide_udp",
                                            "set_system_wide_resolver"};
    std::set<std::string> names;
    for (const auto& command : kvq::commands::command_table()) {
        // Inserting into a set reports whether the name was new, so a name listed twice is caught
        // here. The comparison of the sets below could not see it.
        EXPECT_TRUE(names.insert(command.name).second) << "duplicate " << command.name;
        EXPECT_EQ(command.kind == kvq::commands::Kind::Immediate,
                  immediate.count(command.name) == 1)
            << command.name;
    }
    // Comparing whole sets finds a missing command as well as an additional one, so adding or
    // renaming a command means changing the list above too.
    EXPECT_EQ(names, expected);
}

// Without a hook the command refuses. With one, its result decides, but the caller sees the same
// general message for both failures; the cause goes only to the log.
TEST(SettingsWindow, OpensThroughTheWindowHookOrFails) {
    TempApp app;
    expect_err(invoke("open_settings"), "Failed to create Window", "no shell");
    EXPECT_NE(app.log_text().find("ERROR  Failed to Create Window "), std::string::npos);

    int opened = 0;
    // Starts out as a success. The hook below captures it by reference, so assigning a failure
    // later changes what the next call returns without setting the hook again.
    kvq::Result<void> outcome;
    app.context().windows.open_settings = [&] {
        ++opened;
        return outcome;
    };
    expect_ok(invoke("open_settings"), nullptr, "opened");
    outcome = kvq::fail({}, "display gone");
    expect_err(invoke("open_settings"), "Failed to create Window", "failed");
    // Counts the successful and the failed opening; the call made before the hook was set cannot
    // have reached it.
    EXPECT_EQ(opened, 2);
    EXPECT_NE(app.log_text().find("ERROR  Failed to Create Window display gone"),
              std::string::npos);
}

// The main window reloads its list on "servers": told after a link was imported, not after one
// that was refused.
TEST(AddServer, TellsTheWindowOnlyWhenTheListChanged) {
    TempApp app;
    std::vector<std::string> told;
    // Records the event names in the order they arrive and ignores what they carry.
    app.context().events.set_sink(
        [&told](const std::string& name, const Json&) { told.push_back(name); });
    expect_err(invoke("add_server", {{"s", "not a share link"}}), false, "refused");
    // Checked before the import below, since an event from the refused link could not be told
    // apart afterwards.
    EXPECT_TRUE(told.empty());
    expect_ok(invoke("add_server", {{"s", "trojan://pw@h.example.net:443?security=tls#N"}}), true,
              "imported");
    // Comparing the whole list requires exactly one event: a second "servers" or an event of
    // another name would fail too.
    EXPECT_EQ(told, std::vector<std::string>{"servers"});
}
