// When the subscription is fetched again by itself: a day after the last successful refresh, or
// after the hours the service asks for (its `profile-update-interval`, kept within a week). The
// time and the interval live in config.json, so a restart does not reset the count.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "plumbing/json.hpp"

namespace kvq::autorun {

using Clock = std::chrono::system_clock;

inline constexpr int kDefaultIntervalHours = 24;
inline constexpr int kShortestIntervalHours = 1;
inline constexpr int kLongestIntervalHours = 168;

// The interval a refresh's answer asks for, in hours: the header's whole number kept within
// 1 to 168; the default when there is no header or it is not a number.
int interval_hours(const std::optional<std::string>& header);

struct RefreshRecord {
    std::optional<std::int64_t> last_success;  // seconds since the epoch
    int interval_hours = kDefaultIntervalHours;
};

// The record config.json holds (keys `sub_updated_at`, `sub_update_hours`); values of the
// wrong kind count as missing.
RefreshRecord read_record(const Json& config);

// Stores a successful refresh made at `when`.
void store_record(const RefreshRecord& record);

// How long until the next refresh is due; zero or less when it is due now. Without a last
// success on record (a subscription imported by an older version) it is due now. A last success
// later than `now` (made while the clock was wrong) counts as made now.
std::chrono::seconds until_due(const RefreshRecord& record, Clock::time_point now);

// The record with a last success later than `now` moved back to `now`, or nothing when it is not
// in the future. Stored back, it lets the count start: left in the future, it never would.
std::optional<RefreshRecord> brought_back_to(const RefreshRecord& record, Clock::time_point now);

// After `failures` refreshes in a row failed, how long to wait before trying again: from five
// minutes, doubling, at most six hours.
std::chrono::seconds retry_delay(int failures);

}  // namespace kvq::autorun
