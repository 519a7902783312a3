/*
 * Decides when other servers are measured and which one wins. Time is passed in, and the count of
 * failures belongs to one server at a time.
 */
#include "failover/policy.hpp"

namespace kvq::failover {

std::optional<std::string> best_candidate(const std::vector<Candidate>& candidates,
                                          const std::string& connected) {
    const Candidate* best = nullptr;
    for (const Candidate& candidate : candidates) {
        if (!candidate.delay || candidate.server == connected)
            continue;
        // Strictly less, so of two equal delays the earlier candidate stays.
        if (!best || *candidate.delay < *best->delay)
            best = &candidate;
    }
    if (!best)
        return std::nullopt;
    return best->server;
}

bool Policy::should_measure(const Check& check, Clock::time_point now) {
    if (check.server != server_) {
        server_ = check.server;  // another server (a switch, a pick by hand): counted from zero
        failed_ = 0;
    }
    if (check.reachable) {
        failed_ = 0;
        return false;
    }
    ++failed_;
    if (failed_ < kFailedChecksToSwitch)
        return false;
    // The count keeps rising during the hold, so the first failed check after it can measure at
    // once.
    return !last_switch_ || now - *last_switch_ >= hold_;
}

}  // namespace kvq::failover
