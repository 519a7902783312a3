#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "failover/policy.hpp"

namespace kvq::failover {
namespace {

using namespace std::chrono_literals;

TEST(FailoverPolicy, MeasuresFromTheSecondFailedCheckOutsideTheHold) {
    struct Step {
        const char* server;
        bool reachable;
        Clock::duration at;  // since the start
        bool measures;
        bool switch_made = false;  // the switch decided on is carried out
    };
    const std::vector<Step> steps = {
        {"a", false, 0s, false},           // one failed check: only the red face's first step
        {"a", true, 10s, false},           // an answer counts the failures from zero
        {"a", false, 20s, false},          //
        {"a", false, 30s, true},           // the second in a row: measure, but none answered
        {"a", false, 40s, true},           // retried on the check's schedule while red
        {"a", false, 50s, true, true},     // this time one answered: switched to b
        {"b", false, 60s, false},          // b fails in turn: counted from zero
        {"b", false, 70s, false},          // and within the hold: stays red, no flapping
        {"b", false, 70s + kHold, true},   // the hold is over: b may be replaced
        {"c", false, 80s + kHold, false},  // a pick by hand: a new server counts from zero
        {"c", false, 90s + kHold, true},
    };
    Policy policy;
    const Clock::time_point start{};
    for (const Step& step : steps) {
        SCOPED_TRACE(
            std::string(step.server) + " at " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(step.at).count()));
        EXPECT_EQ(policy.should_measure({step.server, step.reachable}, start + step.at),
                  step.measures);
        if (step.switch_made)
            policy.switched(start + step.at);
    }
}

TEST(FailoverPolicy, BestCandidateIsTheFastestThatAnsweredButNeverTheConnected) {
    struct Case {
        std::vector<Candidate> candidates;
        std::optional<std::string> best;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{{"b", std::nullopt}, {"c", std::nullopt}}, std::nullopt},  // none answered: stay
        {{{"b", 300}, {"c", std::nullopt}, {"d", 120}}, "d"},
        {{{"a", 5}, {"b", 300}}, "b"},  // the connected one, even when measured, is never it
        {{{"a", 5}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(best_candidate(c.candidates, "a"), c.best);
}

}  // namespace
}  // namespace kvq::failover
