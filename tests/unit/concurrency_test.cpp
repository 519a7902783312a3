// Commands running at once: updates never lose each other's changes, and a task that blocks
// does not hold up another command's answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "config/config.hpp"
#include "dispatch_helpers.hpp"
#include "plumbing/task_runtime.hpp"
#include "temp_app.hpp"

using kvq::Json;

TEST(Concurrency, TwoHundredUpdatesKeepEveryLastWrittenValue) {
    kvq::testing::TempApp app;
    kvq::testing::invoke("get_new");  // first run's default text; new is now false
    constexpr int kCalls = 200;
    std::vector<std::future<kvq::commands::Outcome>> answers;
    for (int i = 0; i < kCalls; ++i) {
        auto promise = std::make_shared<std::promise<kvq::commands::Outcome>>();
        answers.push_back(promise->get_future());
        std::string name;
        Json args = Json::object();
        switch (i % 4) {
            case 0:
                name = "set_selected_server";
                args["server"] = "server-" + std::to_string(i);
                break;
            case 1:
                name = i + 1 < kCalls / 2 ? "disable_clash" : "enable_clash";
                break;
            case 2:
                name = "get_new";
                break;
            default:
                name = "is_clash";
        }
        kvq::commands::dispatch(app.context(), name, args,
                                [promise](auto o) { promise->set_value(o); });
    }
    for (auto& answer : answers)
        EXPECT_TRUE(answer.get().ok);
    kvq::TaskRuntime::shared().wait_idle();

    // Each key was set by one kind of command only, so the file must show some call's value for
    // every key and keep the members no command touched.
    const Json stored = Json::parse(app.config_text());
    EXPECT_EQ(stored["new"], false);
    EXPECT_TRUE(stored["is_clash"].is_boolean());
    ASSERT_TRUE(stored["selected_server"].is_string());
    EXPECT_EQ(stored["selected_server"].get<std::string>().rfind("server-", 0), 0u);
    EXPECT_EQ(stored["tun"], false);
    EXPECT_EQ(stored["servers"], Json::array());
}

TEST(Concurrency, LastWriteOfEachKeyWinsWhenOrdered) {
    kvq::testing::TempApp app;
    // Writers of different keys race; each writer's own writes are ordered, so its last value
    // must be the one stored.
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w) {
        writers.emplace_back([w] {
            for (int i = 0; i < 25; ++i) {
                kvq::Config::update([&](Json& doc) { doc["key" + std::to_string(w)] = i; });
            }
        });
    }
    for (auto& t : writers)
        t.join();
    const Json stored = Json::parse(app.config_text());
    for (int w = 0; w < 8; ++w)
        EXPECT_EQ(stored["key" + std::to_string(w)], 24) << w;
}

TEST(Concurrency, BlockingTaskDoesNotDelayIsClash) {
    kvq::testing::TempApp app;
    std::atomic<bool> blocker_done{false};
    std::promise<void> release;
    auto released = release.get_future().share();
    ASSERT_TRUE(kvq::TaskRuntime::shared().spawn([released, &blocker_done] {
        released.wait_for(std::chrono::seconds(5));  // stands in for a long test or fetch
        blocker_done = true;
    }));
    const auto outcome = kvq::testing::invoke("is_clash");
    EXPECT_TRUE(outcome.ok);
    EXPECT_FALSE(blocker_done.load()) << "is_clash waited for the blocking task";
    release.set_value();
    kvq::TaskRuntime::shared().wait_idle();
}
