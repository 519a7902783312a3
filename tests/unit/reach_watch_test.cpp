// The end-to-end check's schedule: at once for a new serving core, then every period, one check
// at a time, at once on request, and never for a core that is gone.
#include "connection/reach_watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using kvq::CoreMode;
using kvq::connection::ReachResult;
using kvq::connection::ReachTarget;
using kvq::connection::ReachWatch;

namespace {

// A probe whose checks the test can hold open, counting how many run at once.
struct Probe {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int running = 0;
    int most_at_once = 0;
    bool held = false;
    bool answer = true;
    std::vector<std::pair<pid_t, bool>> reports;

    ReachResult check() {
        std::unique_lock lock(mutex);
        ++started;
        most_at_once = std::max(most_at_once, ++running);
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
        --running;
        return {answer, answer ? "" : "refused"};
    }
    void report(const ReachTarget& target, const ReachResult& result) {
        std::lock_guard lock(mutex);
        reports.emplace_back(target.pid, result.reachable);
        changed.notify_all();
    }
    bool wait_for(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, done);
    }
    void hold(bool on) {
        std::lock_guard lock(mutex);
        held = on;
        changed.notify_all();
    }
};

struct Fixture {
    Probe probe;
    ReachWatch watch{[this](const ReachTarget&) { return probe.check(); },
                     [this](const ReachTarget& t, const ReachResult& r) { probe.report(t, r); },
                     1h};
};

const ReachTarget kXray{100, CoreMode::Xray};
const ReachTarget kClash{200, CoreMode::Clash};

}  // namespace

TEST(ReachWatch, ChecksANewCoreAtOnceAndReportsTheResultForIt) {
    Fixture f;
    f.probe.answer = false;
    f.watch.follow(kXray);
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.reports.size() == 1; }));
    EXPECT_EQ(f.probe.reports[0], (std::pair<pid_t, bool>{100, false}));
}

TEST(ReachWatch, RepeatsEveryPeriodOneCheckAtATime) {
    Fixture f;
    f.watch.set_period(20ms);
    f.watch.follow(kXray);
    for (int i = 0; i < 20; ++i)
        f.watch.check_now();  // requests pile onto running checks, never beside them
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.reports.size() >= 5; }));
    EXPECT_EQ(f.probe.most_at_once, 1);
}

TEST(ReachWatch, ARequestDuringACheckRunsOnceRightAfterIt) {
    Fixture f;
    f.probe.hold(true);
    f.watch.follow(kXray);
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.started == 1; }));
    f.watch.check_now();
    f.watch.check_now();
    f.probe.hold(false);
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.reports.size() == 2; }));
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(f.probe.mutex);
    EXPECT_EQ(f.probe.started, 2);  // the period is an hour: nothing else was due
}

TEST(ReachWatch, AResultForACoreThatWentIsDroppedAndTheNewCoreIsChecked) {
    Fixture f;
    f.probe.hold(true);
    f.watch.follow(kXray);
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.started == 1; }));
    f.watch.follow(kClash);
    f.probe.hold(false);
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.reports.size() == 1; }));
    EXPECT_EQ(f.probe.reports[0].first, 200);
}

TEST(ReachWatch, NothingIsCheckedWhileNoCoreServes) {
    Fixture f;
    f.watch.set_period(10ms);
    f.watch.check_now();
    f.watch.follow(kXray);
    ASSERT_TRUE(f.probe.wait_for([&] { return !f.probe.reports.empty(); }));
    f.watch.follow(std::nullopt);
    int started = 0;
    {
        std::lock_guard lock(f.probe.mutex);
        started = f.probe.started;
    }
    f.watch.check_now();
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(f.probe.mutex);
    EXPECT_LE(f.probe.started, started + 1);  // at most the one already under way
}
