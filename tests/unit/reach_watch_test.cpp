// The end-to-end check's schedule: at once for a new serving core, then every period, one check
// at a time, at once on request (and sooner while that fails), and never for a core that is gone.
// And the check itself, through a tunnel that answers for each host as the case says.
#include "connection/reach_watch.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listeners.hpp"

using namespace std::chrono_literals;
using kvq::CoreMode;
using kvq::connection::check_reach;
using kvq::connection::ReachAddresses;
using kvq::connection::ReachResult;
using kvq::connection::ReachTarget;
using kvq::connection::ReachWatch;

namespace {

// A probe whose checks the test can hold open, counting how many run at once.
struct Probe {
    // Guards all the fields below, which the watch's thread and the test both use.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int running = 0;
    int most_at_once = 0;
    bool held = false;
    bool answer = true;
    std::vector<std::pair<pid_t, bool>> reports;

    // Waiting on `changed` gives up the mutex, so a second check running beside a held one could
    // enter, and `most_at_once` would then become 2. `answer` is read only after the hold ends.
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
    // The condition is evaluated with the mutex already held, so it may read the fields directly
    // but must not lock again. False means that five seconds passed without it coming true.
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

// `watch` is declared after `probe` so that it is destroyed first, while the probe its callbacks
// use still exists. The period of an hour never comes round in a test, so a further check has to
// come from a request or a retry; retries start at 10 ms.
struct Fixture {
    Probe probe;
    ReachWatch watch{[this](const ReachTarget&) { return probe.check(); },
                     [this](const ReachTarget& t, const ReachResult& r) { probe.report(t, r); }, 1h,
                     10ms};
};

// The pids are only labels by which the reports tell the two cores apart.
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
    // Five reports give overlapping checks several chances to show before the peak is read.
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.reports.size() >= 5; }));
    EXPECT_EQ(f.probe.most_at_once, 1);
}

TEST(ReachWatch, ARequestDuringACheckRunsOnceRightAfterIt) {
    Fixture f;
    // Held before the core is followed, so that the first check is surely still running when the
    // requests arrive.
    f.probe.hold(true);
    f.watch.follow(kXray);
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.started == 1; }));
    f.watch.check_now();
    f.watch.check_now();
    f.probe.hold(false);
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.reports.size() == 2; }));
    // Two requests were made during one check. Had each been kept, a third check would start
    // within this wait.
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(f.probe.mutex);
    EXPECT_EQ(f.probe.started, 2);  // the period is an hour: nothing else was due
}

// A passing core is checked once and then left for the hour. A failing one is checked again after
// 10 ms, and when that fails too it waits for the period like any other, so exactly two checks are
// seen.
TEST(ReachWatch, AFirstFailureIsConfirmedSoonThenTheFailuresKeepThePeriod) {
    struct Case {
        bool answer;
        int checks;  // within the test's wait; the period is an hour
    };
    for (const Case c : {Case{true, 1}, Case{false, 2}}) {
        Probe probe;
        probe.answer = c.answer;
        // Built by hand and not through Fixture, because the last argument, the delay before a
        // first failure is confirmed, has to be short here.
        ReachWatch watch{[&](const ReachTarget&) { return probe.check(); },
                         [&](const ReachTarget& t, const ReachResult& r) { probe.report(t, r); },
                         1h, 10ms, 10ms};
        watch.follow(kXray);
        ASSERT_TRUE(probe.wait_for([&] { return int(probe.reports.size()) == c.checks; }));
        std::this_thread::sleep_for(100ms);
        std::lock_guard lock(probe.mutex);
        EXPECT_EQ(probe.started, c.checks) << "answer " << c.answer;
    }
}

TEST(ReachWatch, AResultForACoreThatWentIsDroppedAndTheNewCoreIsChecked) {
    Fixture f;
    f.probe.hold(true);
    f.watch.follow(kXray);
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.started == 1; }));
    // The core changes while the check for pid 100 is still held, so that check ends when its core
    // is no longer followed. The first report to arrive must already be the one for pid 200.
    f.watch.follow(kClash);
    f.probe.hold(false);
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.reports.size() == 1; }));
    EXPECT_EQ(f.probe.reports[0].first, 200);
}

TEST(ReachWatch, NothingIsCheckedWhileNoCoreServes) {
    Fixture f;
    // With so short a period, a schedule that went on after the core left would add about ten
    // checks in the 100 ms wait below.
    f.watch.set_period(10ms);
    f.watch.check_now();
    f.watch.follow(kXray);
    ASSERT_TRUE(f.probe.wait_for([&] { return !f.probe.reports.empty(); }));
    f.watch.follow(std::nullopt);
    int started = 0;
    {
        std::lock_guard lock(f.probe.mutex);
        // Read only after the core is gone. A check that had been decided on but not yet counted
        // may still add one, hence the margin in the comparison.
        started = f.probe.started;
    }
    f.watch.check_now();
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(f.probe.mutex);
    EXPECT_LE(f.probe.started, started + 1);  // at most the one already under way
}

TEST(ReachWatch, AFailedCheckOnRequestIsRetriedSoonerUntilOnePasses) {
    Fixture f;
    f.probe.answer = false;
    f.watch.follow(kXray);
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.reports.size() == 1; }));
    // Five times the first retry delay, so a retry made without a request would show by now.
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard lock(f.probe.mutex);
        EXPECT_EQ(f.probe.started, 1) << "a failure without a request waits for the period";
    }

    f.watch.check_now();  // a resume while the network is not back yet
    // One report came from following the core; the request brings the second, and the rest can
    // only be its retries.
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.reports.size() >= 4; }))
        << "the period is an hour: only retries come this soon";
    {
        std::lock_guard lock(f.probe.mutex);
        // Changed under the mutex because a retry may be reading it at this moment.
        f.probe.answer = true;  // the network is back
    }
    ASSERT_TRUE(f.probe.wait_for([&] { return f.probe.reports.back().second; }));
    std::this_thread::sleep_for(300ms);
    std::lock_guard lock(f.probe.mutex);
    EXPECT_TRUE(f.probe.reports.back().second);
    // The two counts are equal only when no check is under way.
    EXPECT_EQ(f.probe.started, static_cast<int>(f.probe.reports.size()))
        << "a passing check ends the retries";
}

TEST(ReachWatch, RetriesBackOff) {
    Fixture f;
    f.probe.answer = false;
    f.watch.follow(kXray);
    // The request is what starts the retries; a failure found by the schedule alone would wait for
    // the hour.
    f.watch.check_now();
    // With doubling, retries fall at about 10, 30, 70, 150, 310 and 630 ms, and the next would
    // come at 1270 ms, after this wait. The limits below are wide enough for a slow machine but
    // far from a steady pace.
    std::this_thread::sleep_for(1s);
    std::lock_guard lock(f.probe.mutex);
    // Doubling from 10 ms leaves room for about eight checks in a second; a steady 10 ms would
    // make a hundred.
    EXPECT_GE(f.probe.started, 3);
    EXPECT_LE(f.probe.started, 12);
}

namespace {

// An HTTP proxy on loopback that tunnels (CONNECT) to made-up hosts, each behaving as its case
// says; it counts which hosts were asked for. One connection at a time.
class FakeTunnel {
  public:
    // Refused turns down the CONNECT itself, while Silent opens the tunnel and then never answers
    // the request inside it.
    enum class Host { Answers200, Answers404, EndlessBody, Silent, Refused };

    explicit FakeTunnel(std::map<std::string, Host> hosts) : hosts_(std::move(hosts)) {
        // The socket listens before the thread starts, so a client may connect as soon as the
        // constructor returns, even if serve() has not run yet.
        fd_ = kvq::testing::bound_socket(fds_, "127.0.0.1");
        ::listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeTunnel() {
        // Must come before the join: serve() and the two endless cases in tunnel() look at this
        // flag to know when to end.
        stop_ = true;
        thread_.join();
    }
    std::string proxy() const {
        return "http://127.0.0.1:" + std::to_string(kvq::testing::port_of(fd_));
    }
    std::vector<std::string> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // Waits 20 ms at most, so the loop comes back to `stop_`; a blocking accept would
            // leave the destructor waiting in its join.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            tunnel(client);
            ::close(client);
        }
    }

    void tunnel(int client) {
        const std::string connect = read_head(client);  // "CONNECT host:80 HTTP/1.1 ..."
        if (connect.rfind("CONNECT ", 0) != 0)
            return;
        // For "CONNECT service.test:80" the name starts at 8 and the colon is at 20, so 12
        // characters are taken.
        const std::string host = connect.substr(8, connect.find(':', 8) - 8);
        {
            std::lock_guard lock(mutex_);
            // Recorded before the answer is chosen, so a refused host counts as asked too.
            asked_.push_back(host);
        }
        const auto found = hosts_.find(host);
        // A host not in the map is refused as well, so a case cannot pass by reaching an address
        // it did not name.
        if (found == hosts_.end() || found->second == Host::Refused) {
            send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
        // Taken off the socket even though its content is not used: closing a connection with
        // unread data can reset it, and the client could lose the answer.
        read_head(client);  // the request inside the tunnel
        switch (found->second) {
            case Host::Answers200:
                send_all(client, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                break;
            case Host::Answers404:
                send_all(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                break;
            case Host::EndlessBody:
                send_all(client, "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n");
                // Ends when the client closes, because send_all() then fails. A check that waited
                // for the whole body would never get it.
                while (!stop_ && send_all(client, std::string(65536, 'A')))
                    ;
                break;
            case Host::Silent:
                // Holds the connection until the client gives up. Only one is served at a time, so
                // the second host is not reached before the client has closed this one.
                while (!stop_ && !closed(client))
                    ;
                break;
            case Host::Refused:
                break;
        }
    }

    // Up to the blank line that ends a request's head (or the client's end).
    static std::string read_head(int client) {
        std::string head;
        char byte;
        // Reads one byte at a time so as to take nothing beyond the blank line: the next request
        // arrives on the same socket.
        while (head.find("\r\n\r\n") == std::string::npos && ::recv(client, &byte, 1, 0) == 1)
            head += byte;
        return head;
    }
    static bool send_all(int client, const std::string& data) {
        for (std::size_t sent = 0; sent < data.size();) {
            // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
            // that has closed into an error return; otherwise SIGPIPE would end the test program.
            const ssize_t n = ::send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    static bool closed(int client) {
        pollfd p{client, POLLIN, 0};
        char byte;
        // Readable with nothing to read means that the client closed or the connection failed. The
        // poll waits 20 ms at most, so the caller can look at `stop_` between calls.
        return ::poll(&p, 1, 20) > 0 && ::recv(client, &byte, 1, MSG_DONTWAIT) <= 0;
    }

    const std::map<std::string, Host> hosts_;
    kvq::testing::Descriptors fds_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> asked_;
    std::thread thread_;
};

}  // namespace

// The service's address first; the second address only when the service does not answer, and
// the check fails only when neither does (the tunnel is dead, not the service).
TEST(ReachCheck, AnyAnswerThroughTheTunnelCounts) {
    using Host = FakeTunnel::Host;
    struct Case {
        const char* name;
        Host service;
        Host second;
        bool reachable;
        std::vector<std::string> asked;
    };
    const std::vector<std::string> service_only{"service.test"};
    // The order matters, since the whole list is compared: the service has to be asked first.
    const std::vector<std::string> both{"service.test", "check.test"};
    const Case cases[] = {
        {"the service answers", Host::Answers200, Host::Refused, true, service_only},
        {"any status is an answer", Host::Answers404, Host::Refused, true, service_only},
        {"an endless body is still an answer", Host::EndlessBody, Host::Refused, true,
         service_only},
        {"the service is silent, the tunnel works", Host::Silent, Host::Answers200, true, both},
        {"the service refuses, the tunnel works", Host::Refused, Host::Answers404, true, both},
        {"the tunnel is dead", Host::Refused, Host::Refused, false, both},
        {"nothing answers in time", Host::Silent, Host::Silent, false, both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tunnel for each case, so the list of asked hosts starts empty.
        FakeTunnel tunnel({{"service.test", c.service}, {"check.test", c.second}});
        // Plain http lets the tunnel answer without TLS. It sorts by host only and never looks at
        // the paths.
        const ReachAddresses addresses{tunnel.proxy(), "http://service.test/info/desktop_version",
                                       "http://check.test/generate_204"};
        // In the silent cases the second host must still be asked, so the first may not use up the
        // check's whole time.
        const ReachResult result = check_reach(addresses, 1500ms);
        EXPECT_EQ(result.reachable, c.reachable) << result.failure;
        // The failure text is empty exactly when the check passed.
        EXPECT_EQ(result.failure.empty(), c.reachable) << result.failure;
        EXPECT_EQ(tunnel.asked(), c.asked);
    }
}
