/*
 * Checks the arithmetic behind a periodic refresh with fixed header texts, stored records and a
 * chosen `now`, so nothing here sleeps. interval_hours and read_record turn outside text and
 * stored JSON into usable values, until_due turns a record into a wait, and brought_back_to
 * corrects a record whose time lies ahead of the clock. retry_delay stands apart and takes just
 * the failure count.
 */
#include "autorun/refresh_schedule.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using namespace std::chrono_literals;
using kvq::autorun::Clock;

// Text that is not a whole number falls back to 24, while a whole number is forced into 1 to 168:
// "-3" gives 1, "169" gives 168. Twenty nines overflow 64 bits but still count as a number, hence
// 168 and not 24.
TEST(RefreshSchedule, TheIntervalHeaderInWholeHoursWithinAWeek) {
    const std::vector<std::pair<std::optional<std::string>, int>> cases = {
        {std::nullopt, 24}, {"6", 6},     {" 12\t", 12}, {"0", 1},
        {"-3", 1},          {"168", 168}, {"169", 168},  {"99999999999999999999", 168},
        {"", 24},           {"6h", 24},   {"1.5", 24},   {"soon", 24},
    };
    for (const auto& [header, hours] : cases) {
        SCOPED_TRACE(header.value_or("(none)"));
        EXPECT_EQ(kvq::autorun::interval_hours(header), hours);
    }
}

TEST(RefreshSchedule, DueFromTheLastSuccessAndNeverPutOffForGood) {
    const auto now = Clock::now();
    const auto seconds = [](Clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    };
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* label;
        kvq::autorun::RefreshRecord record;
        bool due;
        std::optional<std::int64_t> stored_back;  // the last success to store instead
    };
    // The two extreme numbers guard against overflow: scaled to a finer clock unit or subtracted
    // from `now`, they could wrap and swap "overdue" with "not due".
    const std::vector<Case> cases = {
        {"never refreshed: due now", {std::nullopt, 24}, true, std::nullopt},
        {"a day and a minute ago", {seconds(now - 24h - 1min), 24}, true, std::nullopt},
        {"an hour ago", {seconds(now - 1h), 24}, false, std::nullopt},
        {"seven hours ago, every six", {seconds(now - 7h), 6}, true, std::nullopt},
        {"just now", {seconds(now), 24}, false, std::nullopt},
        {"a year in the future: counts as now",
         {seconds(now + 24h * 365), 24},
         false,
         seconds(now)},
        {"the largest number", {kMax, 168}, false, seconds(now)},
        {"the smallest number", {kMin, 1}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto wait = kvq::autorun::until_due(c.record, now);
        EXPECT_EQ(wait <= 0s, c.due);
        // Holds for future dates too: a record dated a year ahead waits at most its 24 hours.
        EXPECT_LE(wait, std::chrono::hours(c.record.interval_hours));
        const auto moved = kvq::autorun::brought_back_to(c.record, now);
        EXPECT_EQ(moved ? moved->last_success : std::nullopt, c.stored_back);
        if (moved) {
            // seconds() drops the fraction, so the stored time is less than one second before
            // `now`. One second before the interval ends the wait is therefore still above zero.
            EXPECT_EQ(moved->interval_hours, c.record.interval_hours);
            // Stored back, the count runs from now on: due once an interval has passed.
            EXPECT_GT(kvq::autorun::until_due(
                          *moved, now + std::chrono::hours(c.record.interval_hours) - 1s),
                      0s);
            EXPECT_LE(
                kvq::autorun::until_due(*moved, now + std::chrono::hours(c.record.interval_hours)),
                0s);
        }
    }
}

TEST(RefreshSchedule, StoredValuesOfTheWrongKindCountAsMissing) {
    const auto record = kvq::autorun::read_record(
        kvq::Json::parse(R"({"sub_updated_at":"yesterday","sub_update_hours":1000})"));
    EXPECT_FALSE(record.last_success);
    EXPECT_EQ(record.interval_hours, 168);
    EXPECT_FALSE(kvq::autorun::read_record(kvq::Json()).last_success);
}

TEST(RefreshSchedule, FailuresAreTriedAgainAfterAGrowingPause) {
    // The pause doubles from 5 minutes, so the fourth failure gives 5 * 2^3 = 40. By the fiftieth
    // the doubling is far past the six-hour cap.
    EXPECT_EQ(kvq::autorun::retry_delay(1), 5min);
    EXPECT_EQ(kvq::autorun::retry_delay(2), 10min);
    EXPECT_EQ(kvq::autorun::retry_delay(4), 40min);
    EXPECT_EQ(kvq::autorun::retry_delay(50), 6h);
}

}  // namespace
