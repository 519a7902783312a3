/*
 * Turns a refusal by the releases API into a reset time, remembers it per key and words it for
 * people. limit_reset reads the two headers that limit_headers names; its result can be handed to
 * remember, after which waiting_for tells whether to hold back. A mutex guards the map, and an
 * expired entry stays until remember overwrites it.
 */
#include "cores/lookup_limit.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace kvq::cores {
namespace {

using namespace std::chrono_literals;

constexpr const char* kRemaining = "x-ratelimit-remaining";
constexpr const char* kReset = "x-ratelimit-reset";
constexpr auto kLongestWait = 1h;

std::optional<std::string> header(const http::Response& answer, const char* name) {
    const auto it = answer.headers.find(name);
    return it == answer.headers.end() ? std::nullopt : std::optional(it->second);
}

bool all_digits(const std::string& text) {
    return !text.empty() && text.size() <= 12 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

std::string local_text(WallClock::time_point when, const char* format) {
    const std::time_t seconds = WallClock::to_time_t(when);
    std::tm local{};
    char text[32] = {};
    // A time that cannot be converted or does not fit gives an empty text.
    if (!::localtime_r(&seconds, &local) || !std::strftime(text, sizeof text, format, &local))
        return {};
    return text;
}

}  // namespace

std::vector<std::string> limit_headers() {
    return {kRemaining, kReset};
}

std::optional<WallClock::time_point> limit_reset(const http::Response& answer) {
    if (answer.status != 403 && answer.status != 429)
        return std::nullopt;
    const auto remaining = header(answer, kRemaining);
    const auto reset = header(answer, kReset);
    // A missing count compares unequal to "0", so a plain 403 is not taken for the limit.
    if (remaining != "0" || !reset || !all_digits(*reset))
        return std::nullopt;
    return WallClock::time_point(std::chrono::seconds(std::stoll(*reset)));
}

std::string reset_time_text(WallClock::time_point reset) {
    // Asked at 23:50, a reset at 00:10 gets its date.
    const bool today = local_text(reset, "%F") == local_text(WallClock::now(), "%F");
    return local_text(reset, today ? "%H:%M" : "%F %H:%M");
}

LookupLimits& LookupLimits::shared() {
    static LookupLimits limits;
    return limits;
}

void LookupLimits::remember(const std::string& key, WallClock::time_point reset,
                            WallClock::time_point now) {
    std::lock_guard lock(mutex_);
    // Told 17:00 at 14:00, lookups wait until 15:00, while waiting_for still answers 17:00.
    waits_[key] = {reset, now, std::min<WallClock::time_point>(reset, now + kLongestWait)};
}

std::optional<WallClock::time_point> LookupLimits::waiting_for(const std::string& key,
                                                               WallClock::time_point now) const {
    std::lock_guard lock(mutex_);
    const auto it = waits_.find(key);
    // A clock set back to before `since` ends the wait, which would otherwise outlast the hour.
    if (it == waits_.end() || now < it->second.since || now >= it->second.until)
        return std::nullopt;
    return it->second.told;
}

}  // namespace kvq::cores
