/*
 * Checks the system resolver and a pool that runs blocking lookups in the background and hands the
 * addresses to callbacks. The pool tests plug in a Gate, so they decide when the "slow" names
 * finish. The gate has to be opened before pool.reset(), which waits for running lookups and would
 * otherwise hang. The gate and the counters outlive the pool because its callbacks hold references
 * to them.
 */
#include "servers/host_lookup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

using namespace std::chrono_literals;
using kvq::servers::Addresses;
using Clock = std::chrono::steady_clock;

namespace {

// A blocking lookup whose "slow" names hang until opened, counting every call.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened_cv;
    bool opened = false;
    // Atomic because lookups on several threads count themselves before taking the mutex.
    std::atomic<int> calls{0};

    Addresses lookup(const std::string& host) {
        ++calls;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (host.rfind("slow", 0) == 0) {
            std::unique_lock lock(mutex);
            // The predicate lets a lookup that begins after open() pass straight through, and
            // guards against spurious wake-ups.
            opened_cv.wait(lock, [this] { return opened; });
            return {};
        }
        return {asio::ip::make_address("127.0.0.1")};
    }
    void open() {
        std::lock_guard lock(mutex);
        opened = true;
        opened_cv.notify_all();
    }
};

}  // namespace

TEST(HostLookup, SystemResolverAnswersLoopbackAndNothingForInvalidNames) {
    Addresses local = kvq::servers::lookup_addresses("localhost");
    ASSERT_FALSE(local.empty());
    EXPECT_TRUE(local.front().is_loopback());
    // "invalid" is a reserved top-level domain, so the name should not resolve anywhere.
    EXPECT_TRUE(kvq::servers::lookup_addresses("kvq-unresolvable.invalid").empty());
}

TEST(HostLookup, HangingNamesDoNotHoldUpOthers) {
    Gate gate;
    auto pool =
        kvq::servers::make_lookup_pool([&](const std::string& h) { return gate.lookup(h); });
    // Longer than the 30-second wait below, so the fast answer cannot come from an expired
    // request.
    const auto deadline = Clock::now() + 60s;
    std::atomic<int> slow_answers{0};
    for (int i = 0; i < 300; ++i) {
        // The names differ, so the pool cannot merge them into one lookup.
        pool->resolve("slow" + std::to_string(i) + ".test", deadline,
                      [&](Addresses) { ++slow_answers; });
    }
    std::promise<Addresses> fast;
    pool->resolve("fast.test", deadline, [&](Addresses a) { fast.set_value(std::move(a)); });
    auto answer = fast.get_future();
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << "queued behind hanging lookups";
    EXPECT_EQ(answer.get().size(), 1u);
    EXPECT_EQ(slow_answers, 0);
    gate.open();
    pool.reset();  // waits for the lookups in progress
    EXPECT_EQ(slow_answers, 300);
}

TEST(HostLookup, SameNameIsLookedUpOnceAndExpiredRequestsAreSkipped) {
    Gate gate;
    auto pool =
        kvq::servers::make_lookup_pool([&](const std::string& h) { return gate.lookup(h); });
    std::atomic<int> answers{0};
    for (int i = 0; i < 20; ++i) {
        pool->resolve("slow.test", Clock::now() + 60s, [&](Addresses) { ++answers; });
    }
    std::promise<Addresses> expired;
    // The deadline has already passed: the callback still runs, but with an empty list.
    pool->resolve("expired.test", Clock::now() - 1s,
                  [&](Addresses a) { expired.set_value(std::move(a)); });
    EXPECT_TRUE(expired.get_future().get().empty());
    gate.open();
    pool.reset();
    EXPECT_EQ(answers, 20);
    EXPECT_EQ(gate.calls, 1) << "one lookup for the shared name, none for the expired one";
}
