#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "plumbing/json.hpp"
#include "real_delay/in_flight.hpp"
#include "real_delay/measure.hpp"
#include "real_delay/real_delay_test.hpp"
#include "real_delay/test_config.hpp"

using namespace std::chrono_literals;
using kvq::Json;

namespace {

// Holds every call at a gate until the test opens it, counting the calls in flight, so that a
// runner allowing one too many shows it while the gate is shut.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::size_t now = 0, peak = 0;

    void pass() {
        std::unique_lock lock(mutex);
        peak = std::max(peak, ++now);
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        --now;
    }
    // Waits until `wanted` calls are held (two seconds at most), gives any further one a moment
    // to come in too, then lets all through.
    void open_once_held(std::size_t wanted) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 2s, [&] { return now >= wanted; });
        lock.unlock();
        std::this_thread::sleep_for(20ms);
        lock.lock();
        open = true;
        changed.notify_all();
    }
};

}  // namespace

TEST(RealDelayInFlight, EveryTargetOnceAndNeverMoreThanTheLimitAtOnce) {
    struct Case {
        std::size_t count, limit, expected_peak;
    };
    for (const Case& c : {Case{100, 8, 8}, Case{3, 64, 3}, Case{10, 0, 1}, Case{0, 4, 0}}) {
        SCOPED_TRACE(std::to_string(c.count) + " targets, limit " + std::to_string(c.limit));
        Gate gate;
        std::vector<std::atomic<int>> calls(c.count);
        std::thread runner([&] {
            kvq::real_delay::run_bounded(c.count, c.limit, [&](std::size_t i) {
                ++calls[i];
                gate.pass();
            });
        });
        gate.open_once_held(c.expected_peak);
        runner.join();
        EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](auto& n) { return n == 1; }));
        EXPECT_EQ(gate.peak, c.expected_peak);
    }
}

TEST(RealDelayConfig, EachServerGetsItsOutboundAndOneInboundRoutedToIt) {
    const std::string trojan = R"({"inbounds":[{"tag":"socks","port":61000}],"outbounds":[
        {"tag":"direct","protocol":"freedom"},
        {"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"a.net","password":"pw"}]}}]})";
    const std::string first_only = R"({"outbounds":[{"protocol":"vless","settings":{}}]})";
    const auto config = kvq::real_delay::test_core_config({{trojan, 40001},
                                                           {"not json", 40002},
                                                           {R"({"outbounds":[]})", 40003},
                                                           {first_only, 40004}});
    EXPECT_EQ(config.usable, (std::vector<bool>{true, false, false, true}));

    const auto parsed = kvq::parse_json(config.text);
    ASSERT_TRUE(parsed) << parsed.problem().log;
    Json document = *parsed;
    // Nothing of the server files' own inbounds or other outbounds; the default goes nowhere.
    EXPECT_EQ(document["inbounds"], Json::parse(R"([
        {"tag":"test-0","listen":"127.0.0.1","port":40001,"protocol":"http","settings":{}},
        {"tag":"test-3","listen":"127.0.0.1","port":40004,"protocol":"http","settings":{}}])"));
    EXPECT_EQ(document["outbounds"], Json::parse(R"([
        {"tag":"nowhere","protocol":"blackhole","settings":{}},
        {"tag":"server-0","protocol":"trojan","settings":{"servers":[{"address":"a.net","password":"pw"}]}},
        {"tag":"server-3","protocol":"vless","settings":{}}])"));
    EXPECT_EQ(document["routing"]["rules"], Json::parse(R"([
        {"type":"field","inboundTag":["test-0"],"outboundTag":"server-0"},
        {"type":"field","inboundTag":["test-3"],"outboundTag":"server-3"}])"));
    EXPECT_EQ(document["log"], Json::parse(R"({"loglevel":"none"})"));
}

TEST(RealDelaySettings, StoredValuesWithinTheirBoundsElseTheDefaults) {
    struct Case {
        const char* config;
        std::size_t in_flight;
        std::chrono::milliseconds timeout;
    };
    for (const Case& c : {
             Case{"{}", 64, 5000ms},
             Case{R"({"real_delay_in_flight":8,"real_delay_timeout":2})", 8, 2000ms},
             Case{R"({"real_delay_in_flight":0,"real_delay_timeout":-1})", 64, 5000ms},
             Case{R"({"real_delay_in_flight":"8","real_delay_timeout":2.5})", 64, 5000ms},
             Case{R"({"real_delay_in_flight":100000,"real_delay_timeout":3600})", 1024, 60000ms},
         }) {
        SCOPED_TRACE(c.config);
        const auto settings = kvq::real_delay::read_settings(Json::parse(c.config));
        EXPECT_EQ(settings.in_flight, c.in_flight);
        EXPECT_EQ(settings.timeout, c.timeout);
    }
}

TEST(RealDelayRecords, MeasuredServersCarryTheirDelayByTheNameTheListUses) {
    kvq::real_delay::LastDelays delays;
    delays.put("a.net", 120);
    delays.put("b.net:8443", std::nullopt);
    delays.put("b.net", 300);  // another server on b.net: not the one named b.net:8443
    Json list = Json::parse(R"([
        {"name":"A","domain":"a.net"},
        {"name":"B2","domain":"b.net","server":"b.net:8443"},
        {"name":"C","domain":"c.net"}])");
    delays.annotate(list);
    EXPECT_EQ(list[0]["real_delay"], Json(120));
    EXPECT_TRUE(list[1].contains("real_delay") && list[1]["real_delay"].is_null());
    EXPECT_FALSE(list[2].contains("real_delay"));
}
