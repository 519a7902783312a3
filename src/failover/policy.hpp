// When a connection that stopped answering is replaced, and by which server. Pure decisions, no
// clock or core of its own: the runner (failover.hpp) feeds it the checks and the delays, and
// the connection's owner carries out the switch it decides on.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "real_delay/measure.hpp"

namespace kvq::failover {

using Clock = std::chrono::steady_clock;

// Failed end-to-end checks in a row (the red face) before other servers are measured.
inline constexpr int kFailedChecksToSwitch = 2;
// After a switch, no other for this long: two servers failing in turn are not flapped between.
inline constexpr std::chrono::minutes kHold{3};

// One end-to-end check of the serving connection.
struct Check {
    std::string server;  // the server it was made through (Xray mode)
    bool reachable = false;
};

// A server measured through the tunnel: its real delay, or nothing when it did not answer.
struct Candidate {
    std::string server;
    real_delay::Delay delay;
};

// The fastest server that answered, never `connected`; nothing when none answered.
std::optional<std::string> best_candidate(const std::vector<Candidate>& candidates,
                                          const std::string& connected);

class Policy {
  public:
    explicit Policy(Clock::duration hold = kHold) : hold_(hold) {}

    // Hears a check; true when other servers should be measured now: the second failed check in
    // a row of this server and every failed one after it (no server answered the last time:
    // retried on the check's schedule), unless the last switch is less than the hold ago.
    bool should_measure(const Check& check, Clock::time_point now);

    // The switch decided on was carried out at `now`.
    void switched(Clock::time_point now) { last_switch_ = now; }

  private:
    Clock::duration hold_;
    std::string server_;  // the server the failures are counted for
    int failed_ = 0;
    std::optional<Clock::time_point> last_switch_;
};

}  // namespace kvq::failover
