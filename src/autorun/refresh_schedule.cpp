#include "autorun/refresh_schedule.hpp"

#include <algorithm>
#include <charconv>

#include "config/config.hpp"
#include "plumbing/text.hpp"

namespace kvq::autorun {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUpdatedAtKey = "sub_updated_at";
constexpr const char* kIntervalKey = "sub_update_hours";

std::int64_t seconds_since_epoch(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

}  // namespace

int interval_hours(const std::optional<std::string>& header) {
    if (!header)
        return kDefaultIntervalHours;
    const std::string_view text = trim_white_space(*header);
    long long hours = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hours);
    // Text after the digits is refused before the range is looked at: "12h" and "1.5" give 24,
    // while "0" gives 1 and "500" gives 168.
    if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size())
        return kDefaultIntervalHours;
    if (error == std::errc::result_out_of_range)  // a number too big to hold is still "long"
        return text.front() == '-' ? kShortestIntervalHours : kLongestIntervalHours;
    return static_cast<int>(
        std::clamp<long long>(hours, kShortestIntervalHours, kLongestIntervalHours));
}

RefreshRecord read_record(const Json& config) {
    RefreshRecord record;
    const Json at = member(config, kUpdatedAtKey);
    if (at.is_number_integer())
        record.last_success = at.get<std::int64_t>();
    const Json hours = member(config, kIntervalKey);
    if (hours.is_number_integer())
        record.interval_hours = std::clamp<std::int64_t>(
            hours.get<std::int64_t>(), kShortestIntervalHours, kLongestIntervalHours);
    return record;
}

void store_record(const RefreshRecord& record) {
    Config::update([&record](Json& document) {
        // Without a last success the time already stored stays; only the interval is written.
        if (record.last_success)
            document[kUpdatedAtKey] = *record.last_success;
        document[kIntervalKey] = record.interval_hours;
    });
}

std::chrono::seconds until_due(const RefreshRecord& record, Clock::time_point now) {
    if (!record.last_success)
        return std::chrono::seconds(0);
    // In whole seconds, where any stored number fits (a time_point made of a huge one overflows),
    // subtracting only where the result stays in range.
    const std::int64_t now_seconds = seconds_since_epoch(now);
    const std::int64_t last = std::min(*record.last_success, now_seconds);
    // The latest last success that is already due. With now 1000000 and 24 hours this is 913600,
    // so a last success at 990000 leaves 76400 seconds.
    const std::int64_t due_if_before =
        now_seconds - std::chrono::seconds(std::chrono::hours(record.interval_hours)).count();
    if (last <= due_if_before)
        return std::chrono::seconds(0);
    return std::chrono::seconds(last - due_if_before);  // within one interval: no overflow
}

std::optional<RefreshRecord> brought_back_to(const RefreshRecord& record, Clock::time_point now) {
    const std::int64_t now_seconds = seconds_since_epoch(now);
    if (!record.last_success || *record.last_success <= now_seconds)
        return std::nullopt;
    RefreshRecord moved = record;
    moved.last_success = now_seconds;
    return moved;
}

std::chrono::seconds retry_delay(int failures) {
    std::chrono::seconds delay = 5min;
    // The first failure waits 5 minutes, the seventh 320; the eighth doubles to 640 and is cut to
    // 360. Ending the loop at 6h keeps a long run of failures from overflowing the delay.
    for (int i = 1; i < failures && delay < 6h; ++i)
        delay *= 2;
    return std::min<std::chrono::seconds>(delay, 6h);
}

}  // namespace kvq::autorun
