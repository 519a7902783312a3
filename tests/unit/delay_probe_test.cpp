#include "servers/delay_probe.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "loopback_listeners.hpp"
#include "service_endpoints.hpp"

using namespace std::chrono_literals;
using kvq::servers::Addresses;
using kvq::servers::ProbeTarget;
using kvq::servers::Speed;

namespace {

// Answers "fast" names with 127.0.0.1 at once, keeps "slow" names waiting until released (after
// the probes have given up on them), and does not resolve anything else.
class ScriptedLookup final : public kvq::servers::HostLookup {
  public:
    void resolve(const std::string& host, std::chrono::steady_clock::time_point,
                 kvq::servers::LookupDone done) override {
        std::lock_guard lock(mutex_);
        asked_.insert(host);
        if (host.rfind("fast", 0) == 0) {
            done({asio::ip::make_address("127.0.0.1")});
        } else if (host.rfind("slow", 0) == 0) {
            held_.push_back(std::move(done));
        } else {
            done({});
        }
    }
    // Late answers, as a lookup thread would give them after the test is over.
    void release_late() {
        std::lock_guard lock(mutex_);
        std::thread([held = std::move(held_)] {
            for (auto& done : held)
                done({asio::ip::make_address("127.0.0.1")});
        }).join();
    }
    std::set<std::string> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    std::mutex mutex_;
    std::set<std::string> asked_;
    std::vector<kvq::servers::LookupDone> held_;
};

struct Outcome {
    std::vector<std::size_t> order;
    std::map<std::size_t, Speed> speeds;
};

Outcome probe(const std::vector<ProbeTarget>& targets, std::int32_t timeout,
              kvq::servers::HostLookup& lookup) {
    Outcome outcome;
    kvq::servers::probe_servers(
        targets, timeout,
        [&](std::size_t index, Speed speed) {
            outcome.order.push_back(index);
            EXPECT_TRUE(outcome.speeds.emplace(index, speed).second)
                << "second result for " << index;
        },
        lookup);
    return outcome;
}

// The highest descriptor in use, not the lowest free one: standard input may be closed.
int highest_open_descriptor() {
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    return highest;
}

// The lowest free descriptor number (the kernel hands out the lowest first); -1 when none is.
int lowest_free_descriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd;
}

// Lowers the soft open-files limit to `room` descriptors above those in use, for its lifetime.
class TightOpenFilesLimit {
  public:
    explicit TightOpenFilesLimit(int room) : highest_(highest_open_descriptor()) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = highest_ + room;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~TightOpenFilesLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    TightOpenFilesLimit(const TightOpenFilesLimit&) = delete;
    TightOpenFilesLimit& operator=(const TightOpenFilesLimit&) = delete;

    bool ok() const { return ok_; }
    int highest_in_use() const { return highest_; }

  private:
    rlimit saved_{};
    int highest_;
    bool ok_ = false;
};

}  // namespace

TEST(DelayProbe, EachKindOfEndpointGetsOneResult) {
    kvq::testing::AcceptingListeners accepting(2);
    kvq::testing::RefusingPorts refusing(1);
    kvq::testing::SilentListeners silent(1);
    ScriptedLookup lookup;
    const std::vector<ProbeTarget> targets = {
        {"127.0.0.1", accepting.ports()[0]},                     // 0 accepting literal
        {"127.0.0.1", refusing.ports()[0]},                      // 1 refusing
        {"127.0.0.1", silent.ports()[0]},                        // 2 silent
        {"fast.test", accepting.ports()[1]},                     // 3 resolved name, accepting
        {"slow.test", accepting.ports()[0]},                     // 4 lookup outlasts the limit
        {"nowhere.invalid", accepting.ports()[0]},               // 5 does not resolve
        {kvq::service::kInfoEntryDomain, accepting.ports()[0]},  // 6 never contacted
        {"127.0.0.1", 0},  // 7 port 0 (an unusable stored port)
    };
    Outcome outcome = probe(targets, 1, lookup);
    lookup.release_late();

    ASSERT_EQ(outcome.speeds.size(), targets.size());
    EXPECT_GE(outcome.speeds[0], 1);
    EXPECT_GE(outcome.speeds[3], 1);
    for (std::size_t failed : {1, 2, 4, 5, 6, 7})
        EXPECT_EQ(outcome.speeds[failed], -1) << failed;
    EXPECT_EQ(lookup.asked().count(kvq::service::kInfoEntryDomain), 0u);
    EXPECT_EQ(lookup.asked().count("127.0.0.1"), 0u) << "literal addresses need no lookup";

    // Completion order: connections that stood come before probes that ran into the limit.
    auto position = [&](std::size_t index) {
        return std::find(outcome.order.begin(), outcome.order.end(), index) - outcome.order.begin();
    };
    EXPECT_LT(position(0), position(2));
    EXPECT_LT(position(3), position(4));
}

TEST(DelayProbe, NoTimeAllowedFailsEveryProbeWithoutLookups) {
    kvq::testing::AcceptingListeners accepting(1);
    for (std::int32_t timeout : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(timeout);
        ScriptedLookup lookup;
        Outcome outcome =
            probe({{"127.0.0.1", accepting.ports()[0]}, {"fast.test", accepting.ports()[0]}},
                  timeout, lookup);
        ASSERT_EQ(outcome.speeds.size(), 2u);
        EXPECT_EQ(outcome.speeds[0], -1);
        EXPECT_EQ(outcome.speeds[1], -1);
        EXPECT_TRUE(lookup.asked().empty());
    }
}

TEST(DelayProbe, LongTimeoutStillAnswersAtOnceForQuickServers) {
    kvq::testing::AcceptingListeners accepting(1);
    kvq::testing::RefusingPorts refusing(1);
    ScriptedLookup lookup;
    Outcome outcome =
        probe({{"127.0.0.1", accepting.ports()[0]}, {"127.0.0.1", refusing.ports()[0]}},
              std::numeric_limits<std::int32_t>::max(), lookup);
    EXPECT_GE(outcome.speeds[0], 1);
    EXPECT_EQ(outcome.speeds[1], -1);
}

TEST(DelayProbe, TriesEveryResolvedAddressInOrder) {
    kvq::testing::AcceptingListeners accepting(1);
    // 127.0.0.2 has nothing on the port (refused); the second address accepts.
    class TwoAddresses final : public kvq::servers::HostLookup {
        void resolve(const std::string&, std::chrono::steady_clock::time_point,
                     kvq::servers::LookupDone done) override {
            done({asio::ip::make_address("127.0.0.2"), asio::ip::make_address("127.0.0.1")});
        }
    } lookup;
    Outcome outcome = probe({{"two.test", accepting.ports()[0]}}, 5, lookup);
    EXPECT_GE(outcome.speeds[0], 1);
}

TEST(DelayProbe, RunningOutOfDescriptorsWaitsInsteadOfFailing) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtimes need descriptors of their own for some checks (UBSan's vptr check
    // opens a pipe on a cache miss) and report false errors once none are left; the normal build
    // runs this test.
    GTEST_SKIP() << "descriptor exhaustion is not testable under the sanitizers";
#endif
    kvq::testing::AcceptingListeners accepting(4);
    std::vector<ProbeTarget> targets;
    for (int i = 0; i < 200; ++i)
        targets.push_back({"127.0.0.1", accepting.ports()[i % 4]});

    ScriptedLookup lookup;
    Outcome outcome;
    {
        TightOpenFilesLimit limit(12);  // room for the event loop and a few sockets only
        ASSERT_TRUE(limit.ok());
        outcome = probe(targets, 10, lookup);
    }

    ASSERT_EQ(outcome.speeds.size(), targets.size());
    for (const auto& [index, speed] : outcome.speeds)
        EXPECT_GE(speed, 1) << index;
}

// Many probes left waiting under a tight limit still leave descriptors for the rest of the
// program. Runs under the sanitizers too: their runtimes draw on that same reserve.
TEST(DelayProbe, WaitingProbesLeaveADescriptorReserve) {
    kvq::testing::SilentListeners silent(1);
    const std::vector<ProbeTarget> targets(600, {"127.0.0.1", silent.ports()[0]});
    ScriptedLookup lookup;
    TightOpenFilesLimit limit(300);  // room for 300 probes; 600 want one
    ASSERT_TRUE(limit.ok());
    const int highest = limit.highest_in_use();

    auto tested = std::async(std::launch::async, [&] { return probe(targets, 2, lookup); });
    // Wait until the probes hold most descriptors, then ask for some as a command would.
    const auto give_up = std::chrono::steady_clock::now() + 1500ms;
    int lowest_free = lowest_free_descriptor();
    while (lowest_free >= 0 && lowest_free < highest + 150 &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(10ms);
        lowest_free = lowest_free_descriptor();
    }
    EXPECT_TRUE(lowest_free < 0 || lowest_free >= highest + 150)
        << "the probes never took descriptors";
    std::vector<int> taken;
    for (int i = 0; i < 32; ++i)
        taken.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    for (int fd : taken) {
        EXPECT_GE(fd, 0) << "no descriptor left while probes wait";
        if (fd >= 0)
            ::close(fd);
    }
    const Outcome outcome = tested.get();

    ASSERT_EQ(outcome.speeds.size(), targets.size());
    for (const auto& [index, speed] : outcome.speeds)
        EXPECT_EQ(speed, -1) << index;
}

TEST(DelayProbe, PingTestServerSingleProbe) {
    kvq::testing::AcceptingListeners accepting(1);
    kvq::testing::RefusingPorts refusing(1);
    EXPECT_GE(kvq::servers::ping_test_server("127.0.0.1", accepting.ports()[0], 2), 1);
    EXPECT_GE(kvq::servers::ping_test_server("localhost", accepting.ports()[0], 2), 1);
    EXPECT_EQ(kvq::servers::ping_test_server("127.0.0.1", refusing.ports()[0], 2), -1);
    EXPECT_EQ(kvq::servers::ping_test_server("kvq-unresolvable.invalid", 443, 2), -1);
    EXPECT_EQ(kvq::servers::ping_test_server(kvq::service::kInfoEntryDomain, 443, 2), -1);
}
