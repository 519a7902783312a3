// The releases API's limit on lookups: which answers say it was reached, and how long lookups
// then wait.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>

#include "cores/lookup_limit.hpp"

namespace {

using kvq::cores::WallClock;
using namespace std::chrono_literals;

// The same number appears as text in the x-ratelimit-reset headers below, so the two must be
// changed together.
const WallClock::time_point kReset{std::chrono::seconds(1767225900)};  // 2026-01-01 00:05 UTC

TEST(CoreLookupLimit, OnlyAnAnswerThatSaysTheLimitWasReachedHasAReset) {
    struct Case {
        const char* label;
        long status;
        std::map<std::string, std::string> headers;
        bool limited;
    };
    // Both headers are needed: the cases below drop or spoil one at a time and expect no reset.
    // The status counts too, since a 200 with these same headers is not limited. The 40 nines in
    // the last case are too many digits for a 64-bit number.
    const std::map<std::string, std::string> reached = {{"x-ratelimit-remaining", "0"},
                                                        {"x-ratelimit-reset", "1767225900"}};
    const std::vector<Case> cases = {
        {"403 with no lookups left", 403, reached, true},
        {"429 with no lookups left", 429, reached, true},
        {"a release", 200, reached, false},
        {"403 for another reason", 403, {}, false},
        {"lookups left",
         403,
         {{"x-ratelimit-remaining", "3"}, {"x-ratelimit-reset", "1767225900"}},
         false},
        {"no reset", 403, {{"x-ratelimit-remaining", "0"}}, false},
        {"a reset that is no number",
         403,
         {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "soon"}},
         false},
        {"a reset too long to be a time",
         403,
         {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", std::string(40, '9')}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        kvq::http::Response answer;
        answer.status = c.status;
        answer.headers = c.headers;
        const auto reset = kvq::cores::limit_reset(answer);
        EXPECT_EQ(reset.has_value(), c.limited);
        if (reset && c.limited) {
            EXPECT_EQ(*reset, kReset);
        }
    }
}

// Lookups wait until the reset, an hour at most, and not at all once the clock was put back.
TEST(CoreLookupLimit, LookupsWaitForTheResetAnHourAtMost) {
    kvq::cores::LookupLimits limits;
    const auto now = kReset - 10min;
    // The arguments are the name, the announced reset and the time it was learnt.
    limits.remember("soon", kReset, now);
    limits.remember("far", kReset + 5h, now);
    limits.remember("past", kReset - 1h, now);
    EXPECT_EQ(limits.waiting_for("soon", now + 9min), kReset);
    // Ten minutes after now is exactly kReset, and the wait is already over at that moment.
    EXPECT_EQ(limits.waiting_for("soon", now + 10min), std::nullopt);
    // The hour runs from when the answer was remembered. Until then the announced reset is
    // returned unshortened, although the wait ends long before it.
    EXPECT_EQ(limits.waiting_for("far", now + 59min), kReset + 5h);
    EXPECT_EQ(limits.waiting_for("far", now + 1h), std::nullopt);
    // This is earlier than the moment the limit was remembered, which can only mean the clock went
    // back, so the entry no longer holds lookups up.
    EXPECT_EQ(limits.waiting_for("far", now - 1min), std::nullopt);
    EXPECT_EQ(limits.waiting_for("past", now), std::nullopt);
    EXPECT_EQ(limits.waiting_for("never told", now), std::nullopt);
}

TEST(CoreLookupLimit, TheResetIsSaidInLocalTimeWithTheDateWhenNotToday) {
    const char* zone = std::getenv("TZ");
    // Copied before setenv can overwrite the old value; afterwards zone serves only to tell
    // whether TZ was set.
    const std::string kept = zone ? zone : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(kvq::cores::reset_time_text(kReset), "2026-01-01 00:05");
    // An unset TZ has to be unset again, because an empty one would mean UTC instead of the
    // system's zone.
    zone ? ::setenv("TZ", kept.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
