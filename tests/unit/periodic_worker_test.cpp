// The program's own threads: a periodic worker's steps and pauses, its stop, and what escapes a
// step or a one-shot job (logged, and the program goes on; a failed settings change among them).
#include "plumbing/periodic_worker.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>

#include "config/config.hpp"
#include "plumbing/jobs.hpp"
#include "temp_app.hpp"

using namespace std::chrono_literals;
using kvq::PeriodicWorker;

namespace {

// Long enough never to pass in a test: only a wake or a stop ends it.
constexpr PeriodicWorker::Pause kHour = 1h;

// Counts the steps; a step waits while `held`.
struct Steps {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    bool held = false;

    void step() {
        std::unique_lock lock(mutex);
        ++count;
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
    }
    bool wait_for_count(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return count >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
};

// Runs `action` on a thread of its own; true when it returned in good time (not a measure of
// speed: only a stop that waits out its pause would miss it).
bool returns_soon(const std::function<void()>& action) {
    return std::async(std::launch::async, action).wait_for(10s) == std::future_status::ready;
}

}  // namespace

TEST(PeriodicWorker, StepsAfterEachPauseTheStepAsks) {
    Steps steps;
    PeriodicWorker worker("A test worker", {0ms, kHour}, [&steps] {
        steps.step();
        return steps.count < 3 ? 0ms : kHour;
    });
    EXPECT_TRUE(steps.wait_for_count(3));
    EXPECT_TRUE(returns_soon([&worker] { worker.stop(); }));
    EXPECT_EQ(steps.count, 3);
    worker.stop();  // a second stop does nothing
}

TEST(PeriodicWorker, AStopDuringAPauseOrWhileWaitingForAWakeReturnsAtOnce) {
    for (const PeriodicWorker::Pause first : {kHour, PeriodicWorker::kUntilWoken}) {
        int count = 0;
        auto worker = std::make_unique<PeriodicWorker>(
            "A test worker", PeriodicWorker::Pauses{first, kHour}, [&count] {
                ++count;
                return kHour;
            });
        EXPECT_TRUE(returns_soon([&worker] { worker.reset(); }));
        EXPECT_EQ(count, 0);
    }
}

TEST(PeriodicWorker, AWakeDuringAStepBringsTheNextOneAtOnce) {
    Steps steps;
    steps.held = true;
    PeriodicWorker worker("A test worker", {0ms, kHour}, [&steps] {
        steps.step();
        return PeriodicWorker::kUntilWoken;
    });
    ASSERT_TRUE(steps.wait_for_count(1));
    worker.wake();  // while the first step runs
    steps.release();
    EXPECT_TRUE(steps.wait_for_count(2));
}

// The daily update check's fault: a settings change whose lock cannot be taken threw out of the
// thread and ended the program.
TEST(PeriodicWorker, WhatEscapesAStepIsLoggedAndTheNextComesAfterTheFailurePause) {
    kvq::testing::TempApp app;
    kvq::Config::update([](kvq::Json& document) { document["n"] = 1; });
    const auto lock = app.dir() / ".config.lock";
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    std::ofstream(lock / "keep") << "x";  // a folder that is not empty: the lock cannot be used

    Steps steps;
    PeriodicWorker worker("The test's check", {0ms, 0ms}, [&steps]() -> PeriodicWorker::Pause {
        steps.step();
        if (steps.count == 1)
            kvq::Config::update([](kvq::Json& document) { document["n"] = 2; });
        if (steps.count == 2)
            throw 7;  // not even a std::exception
        return kHour;
    });
    ASSERT_TRUE(steps.wait_for_count(3));
    worker.stop();
    const std::string log = app.log_text();
    EXPECT_NE(log.find("ERROR  ERROR: The test's check failed: Could not lock the configuration: "
                       "nothing was changed\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR  ERROR: The test's check failed\n"), std::string::npos) << log;
    EXPECT_EQ(kvq::Json::parse(app.config_text())["n"], 1);
}

TEST(StartJob, RunsTheJobOnceAndLogsWhatEscapesIt) {
    kvq::testing::TempApp app;
    std::promise<void> ran;
    ASSERT_TRUE(kvq::start_job("A test job", [&ran] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);

    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    ASSERT_TRUE(kvq::start_job(
        "A failing job", [done = std::move(done)] { throw std::runtime_error("out of luck"); }));
    // The job's promise goes with its thread, unset.
    EXPECT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_THROW(ended.get(), std::future_error);
    EXPECT_NE(app.log_text().find("ERROR  ERROR: A failing job failed: out of luck\n"),
              std::string::npos);
}
