// Carries the policy (policy.hpp) out: hears every end-to-end check, and when the policy says so
// measures the real delays of the other servers and asks the connection's owner to switch to the
// best one (Connection::switch_server), which makes it the selected server. Only in Xray mode,
// only while the user's switch is on (failover_setting.hpp).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "connection/connection.hpp"
#include "failover/policy.hpp"
#include "real_delay/real_delay_test.hpp"

namespace kvq::failover {

class Failover {
  public:
    // Measures every server but `connected`.
    using Measure = std::function<std::vector<Candidate>(const std::string& connected)>;

    Failover(connection::Connection& connection, Measure measure, Clock::duration hold = kHold);

    // One check's result; runs on the check's thread, which waits while the others are measured
    // and the switch is made (the next check is then the new server's).
    void on_check(bool reachable);

  private:
    connection::Connection& connection_;
    const Measure measure_;
    std::mutex mutex_;
    Policy policy_;  // guarded by mutex_
};

// Gives the program's connection its failover, hearing every check from then on and held by the
// connection itself (so it lives as long as the checks that call it); before watch().
void follow_checks(AppContext& context, Clock::duration hold = kHold);

// The real delays of every configured server but `connected`, through one extra core of its own
// (a running file apart from the user's real-delay test); all unanswered when it cannot start.
std::vector<Candidate> measure_others(const real_delay::Places& places,
                                      const std::string& connected);

}  // namespace kvq::failover
