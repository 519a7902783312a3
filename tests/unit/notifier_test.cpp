// What the notifier tells the desktop, and what it keeps to itself, for sequences of connection
// news and check results.
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "connection/messages.hpp"
#include "notify/notifier.hpp"
#include "notify/notify_setting.hpp"
#include "temp_app.hpp"

using kvq::Json;
using kvq::notify::Action;
using kvq::notify::Note;
using kvq::notify::Notifier;
namespace messages = kvq::connection::messages;

namespace {

// A plain serving state; the tests below copy it and add the one field they are about.
const Json kServing = Json::parse(R"({"serving":true,"connecting":false,"reachable":null})");
const Json kConnecting = Json::parse(R"({"serving":false,"connecting":true})");
// An ending without `lost`, which the notifier passes over when it comes as connection news.
const Json kStopped = Json::parse(R"({"serving":false,"connecting":false,"problem":null})");

// A connection state that ended by itself. The sentence and the kind are set separately, so a test
// can pair them in ways that would not normally occur.
Json lost(const std::string& problem, messages::LossKind kind = messages::LossKind::CoreStopped) {
    return {{"serving", false},
            {"connecting", false},
            {"problem", problem},
            {"lost", true},
            {"lost_kind", messages::name_of(kind)}};
}

// Stands in for the desktop and the window. The callbacks hold `this`, so a Desk has to stay where
// it was made; they read `in_view` when called, so a test can change it between two events.
// `notifier` is declared last and is therefore destroyed before the members its callbacks use.
struct Desk {
    bool in_view = false;
    std::vector<Note> sent;
    Notifier notifier{
        {[this] { return in_view; }, [this](const Note& note) { sent.push_back(note); }}};

    std::vector<std::string> summaries() const {
        std::vector<std::string> out;
        for (const auto& note : sent)
            out.push_back(note.summary);
        return out;
    }
};

const std::string kNotAnswering = "KVQ VPN: the server does not answer";
const std::string kAnswering = "KVQ VPN: the server answers again";

}  // namespace

// The failures have to be consecutive: in "fofo" each pass starts the count again, so nothing is
// told. A new connection also starts it again, so "fcf" stays silent, and it forgets a warning
// already sent, so the pass in "ffco" brings no all-clear. After an all-clear the whole cycle may
// repeat, as in "ffoff".
TEST(Notifier, TellsOfASilentServerOnceAfterTwoFailedChecksAndOnceWhenItAnswers) {
    kvq::testing::TempApp app;
    // 'f' a failed check, 'o' a passing one, 'c' a new connection being made.
    const struct {
        const char* steps;
        std::vector<std::string> told;
    } cases[] = {
        {"f", {}},
        {"ff", {kNotAnswering}},
        {"ffff", {kNotAnswering}},
        {"ffo", {kNotAnswering, kAnswering}},
        {"ffoo", {kNotAnswering, kAnswering}},
        {"fo", {}},
        {"fofo", {}},
        {"ffoff", {kNotAnswering, kAnswering, kNotAnswering}},
        {"fcf", {}},
        {"ffco", {kNotAnswering}},
    };
    for (const auto& c : cases) {
        // A new notifier for each case, so no failure count or warning carries over from the one
        // before.
        Desk desk;
        for (const char* step = c.steps; *step; ++step) {
            if (*step == 'c')
                desk.notifier.on_event("connection", kConnecting);
            else
                desk.notifier.on_check(*step == 'o');
        }
        EXPECT_EQ(desk.summaries(), c.told) << c.steps;
    }

    Desk seen;  // the warning was read in the window: its all-clear is the window's too
    seen.in_view = true;
    seen.notifier.on_check(false);
    seen.notifier.on_check(false);
    // The window is out of view again before the passing check, so a notifier that looked only at
    // the present view would send an all-clear for a warning it never sent.
    seen.in_view = false;
    seen.notifier.on_check(true);
    EXPECT_TRUE(seen.sent.empty());
}

TEST(Notifier, TellsOfWhatEndedTheConnectionByItselfWithTheWindowsWords) {
    kvq::testing::TempApp app;
    Desk desk;
    desk.notifier.on_event("connection", kServing);
    desk.notifier.on_event("connection", kStopped);  // the user's Disconnect
    // The same content under another event name must be ignored: the name is looked at as well as
    // the fields.
    desk.notifier.on_event("servers", lost("not a connection event"));
    EXPECT_TRUE(desk.sent.empty());

    desk.notifier.on_event("connection", lost(messages::connection_lost("xray")));
    // Follows another loss with no serving state in between, and is still told.
    desk.notifier.on_event(
        "connection", lost(messages::server_left_subscription(), messages::LossKind::ServerLeft));
    // The state carries the same kind as the first loss, yet the expected action is Connect and
    // not Reconnect: a failed connect at start has an action of its own.
    desk.notifier.connect_at_start_failed(lost(messages::port_taken(61001, std::nullopt)));
    // As connection news this state is silent, but a failed connect at start is told in any case;
    // with a null problem the body falls back to start_failed().
    desk.notifier.connect_at_start_failed(kStopped);
    // Has to stop the test on a mismatch, because the loop below indexes `expected` by the number
    // of notes sent.
    ASSERT_EQ(desk.sent.size(), 4u);
    const struct {
        std::string summary, body;
        Action action;
    } expected[] = {
        {"KVQ VPN disconnected", messages::connection_lost("xray"), Action::Reconnect},
        {"KVQ VPN disconnected", messages::server_left_subscription(), Action::OpenWindow},
        {"KVQ VPN could not connect", messages::port_taken(61001, std::nullopt), Action::Connect},
        {"KVQ VPN could not connect", messages::start_failed(), Action::Connect},
    };
    for (std::size_t i = 0; i < desk.sent.size(); ++i) {
        EXPECT_EQ(desk.sent[i].summary, expected[i].summary) << i;
        EXPECT_EQ(desk.sent[i].body, expected[i].body) << i;
        EXPECT_EQ(desk.sent[i].action, expected[i].action) << i;
    }

    // Two separate reasons for silence follow, each tried alone: first the window is in view with
    // the switch on, then it is out of view with the switch off.
    desk.sent.clear();
    desk.in_view = true;
    desk.notifier.on_event("connection", lost(messages::connection_lost("xray")));
    desk.in_view = false;
    kvq::notify::set_notifies(false);
    desk.notifier.on_event("connection", lost(messages::connection_lost("xray")));
    EXPECT_TRUE(desk.sent.empty()) << "in view, then switched off";
    kvq::notify::set_notifies(true);
    EXPECT_TRUE(kvq::notify::notifies());
}

TEST(Notifier, TellsOnceWhenAllProgramsAreNotSentThroughTheVpn) {
    kvq::testing::TempApp app;
    Desk desk;
    // A null problem stands for a connection with nothing to tell, which is how the sequence below
    // begins.
    const auto serving = [](const char* problem) {
        Json state = kServing;
        state["all_programs_problem"] = problem ? Json(problem) : Json(nullptr);
        return state;
    };
    const std::string ended = messages::system_wide_ended();
    desk.notifier.on_event("connection", serving(nullptr));
    desk.notifier.on_event("connection", serving(ended.c_str()));
    desk.notifier.on_event("connection", serving(ended.c_str()));  // a later check's news
    ASSERT_EQ(desk.sent.size(), 1u);
    EXPECT_EQ(desk.sent[0].summary, "KVQ VPN: not all programs are protected");
    EXPECT_EQ(desk.sent[0].body, ended);
    EXPECT_EQ(desk.sent[0].action, Action::OpenWindow);
    // The next connection may be told again.
    desk.notifier.on_event("connection", kConnecting);
    // The same sentence as before is news only because a connecting state came in between; without
    // that it would be one more repeat.
    desk.notifier.on_event("connection", serving(ended.c_str()));
    EXPECT_EQ(desk.sent.size(), 2u);
}

TEST(Notifier, TellsOfEachNewerVersionOnceAcrossRuns) {
    kvq::testing::TempApp app;
    const Json v3 = {{"version", "0.3.0"}};
    Desk seen_in_window;
    seen_in_window.in_view = true;
    seen_in_window.notifier.on_event("update", {{"version", "0.2.9"}});

    Desk desk;
    desk.notifier.on_event("update", {{"version", "0.2.9"}});  // the window showed it
    desk.notifier.on_event("update", v3);
    desk.notifier.on_event("update", v3);
    Desk next_run;
    next_run.notifier.on_event("update", v3);
    // Stops the test when no note was sent, since the next line reads the first one.
    ASSERT_EQ(desk.summaries(), std::vector<std::string>{"A new version is available!"});
    EXPECT_NE(desk.sent[0].body.find("0.3.0"), std::string::npos);
    EXPECT_TRUE(next_run.sent.empty());
}

// A version found while the user could see neither a note nor the window (the switch off, the
// window hidden) is not told yet: the window shown later tells it (its home screen shows the
// notice), and until then a later check may still send the note.
TEST(Notifier, AVersionIsToldOnlyOnceTheUserCouldSeeIt) {
    kvq::testing::TempApp app;
    const Json v3 = {{"version", "0.3.0"}};
    // Reads the configuration again on each call, so it shows what was saved and not what the
    // notifier holds in memory. It gives null while no version has been told.
    const auto notified = [] { return kvq::member(kvq::Config::read(), "notified_version"); };
    kvq::notify::set_notifies(false);
    Desk desk;
    desk.notifier.on_event("update", v3);
    EXPECT_TRUE(desk.sent.empty());
    EXPECT_EQ(notified(), nullptr);
    EXPECT_TRUE(desk.notifier.owes_version());

    // Showing the window settles the debt without a note: the version is saved as told, which is
    // why the same news stays silent below even with the switch on.
    desk.notifier.window_shown();
    EXPECT_EQ(notified(), "0.3.0");
    EXPECT_FALSE(desk.notifier.owes_version());
    kvq::notify::set_notifies(true);
    desk.notifier.on_event("update", v3);
    EXPECT_TRUE(desk.sent.empty());

    // Not shown yet when the switch comes on: the next check's note tells it.
    const Json v4 = {{"version", "0.4.0"}};
    kvq::notify::set_notifies(false);
    desk.notifier.on_event("update", v4);
    kvq::notify::set_notifies(true);
    // The same version as in the silent call before. It can be sent now because that call did not
    // save it as told.
    desk.notifier.on_event("update", v4);
    EXPECT_EQ(desk.summaries(), std::vector<std::string>{"A new version is available!"});
    EXPECT_EQ(notified(), "0.4.0");
    EXPECT_FALSE(desk.notifier.owes_version());
    // Nothing is owed any more, so showing the window leaves the saved version as it is.
    desk.notifier.window_shown();
    EXPECT_EQ(notified(), "0.4.0");
}

// The note's action follows why the connection ended, whatever words the window uses for it.
TEST(Notifier, OffersWhatTheKindOfLossAllowsNotWhatItsSentenceSays) {
    kvq::testing::TempApp app;
    // Sentence and kind are crossed on purpose: new words with ServerLeft, then the server-left
    // sentence with CoreStopped. Choosing the action by matching the text would get both rows
    // wrong.
    const struct {
        std::string problem;
        messages::LossKind kind;
        Action action;
    } cases[] = {
        {"Reworded: your server has gone.", messages::LossKind::ServerLeft, Action::OpenWindow},
        {messages::server_left_subscription(), messages::LossKind::CoreStopped, Action::Reconnect},
    };
    for (const auto& c : cases) {
        Desk desk;
        desk.notifier.on_event("connection", lost(c.problem, c.kind));
        ASSERT_EQ(desk.sent.size(), 1u) << c.problem;
        EXPECT_EQ(desk.sent[0].action, c.action) << c.problem;
        EXPECT_EQ(desk.sent[0].body, c.problem);
    }
}

TEST(Notifier, TellsOfEachSwitchAwayFromASilentServerOnceByTheServersNames) {
    kvq::testing::TempApp app;
    // The names in the notes come from this list, looked up by domain. c.example is left out so
    // that the last switch has no name to find.
    kvq::Config::update([](Json& document) {
        document["servers"] = Json::parse(R"([{"Amsterdam":{"domain":"a.example","port":443}},)"
                                          R"({"Berlin":{"domain":"b.example","port":443}}])");
    });
    Desk desk;
    const auto switched = [](Json value) {
        Json state = kServing;
        state["switched"] = std::move(value);
        return state;
    };
    const Json a_to_b = {{"from", "a.example"}, {"to", "b.example"}};
    desk.notifier.on_event("connection", switched(a_to_b));
    desk.notifier.on_event("connection", switched(a_to_b));  // a later check's news
    desk.in_view = true;
    // Told by the window, so no note. The null that follows clears it, which lets the same switch
    // be told at the end of the test.
    desk.notifier.on_event("connection", switched({{"from", "b.example"}, {"to", "c.example"}}));
    desk.in_view = false;
    desk.notifier.on_event("connection", switched(nullptr));  // the user picked again
    desk.notifier.on_event("connection", switched(a_to_b));   // the same switch later: news again
    desk.notifier.on_event("connection", switched(nullptr));
    // A server no longer listed goes by the name the connection knows it by.
    desk.notifier.on_event("connection", switched({{"from", "b.example"}, {"to", "c.example"}}));
    // Seven events give three notes: the repeat, the switch seen in the window and the two nulls
    // add none.
    EXPECT_EQ(desk.summaries(), (std::vector<std::string>{
                                    "KVQ VPN switched to Berlin: Amsterdam stopped answering",
                                    "KVQ VPN switched to Berlin: Amsterdam stopped answering",
                                    "KVQ VPN switched to c.example: Berlin stopped answering"}));
}
