#include "autorun/refresh_schedule.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kvq::autorun::Clock;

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

TEST(RefreshSchedule, DueFromTheLastSuccessAndNotPutOffByAClockSetBack) {
    const auto now = Clock::now();
    const auto seconds = [](Clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    };
    struct Case {
        const char* label;
        kvq::autorun::RefreshRecord record;
        bool due;
    };
    const std::vector<Case> cases = {
        {"never refreshed: counted from now", {std::nullopt, 24}, false},
        {"a day and a minute ago", {seconds(now - 24h - 1min), 24}, true},
        {"an hour ago", {seconds(now - 1h), 24}, false},
        {"seven hours ago, every six", {seconds(now - 7h), 6}, true},
        {"a year in the future", {seconds(now + 24h * 365), 24}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto wait = kvq::autorun::until_due(c.record, now);
        EXPECT_EQ(wait <= 0s, c.due);
        EXPECT_LE(wait, std::chrono::seconds(24h));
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
    EXPECT_EQ(kvq::autorun::retry_delay(1), 5min);
    EXPECT_EQ(kvq::autorun::retry_delay(2), 10min);
    EXPECT_EQ(kvq::autorun::retry_delay(4), 40min);
    EXPECT_EQ(kvq::autorun::retry_delay(50), 6h);
}

}  // namespace
