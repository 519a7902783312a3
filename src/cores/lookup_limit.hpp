// The releases API's limit on lookups: an answer that says it was reached (status 403 or 429 with
// `x-ratelimit-remaining: 0` and `x-ratelimit-reset`, in seconds since 1970), and the memory of
// it for this run, so that no lookup goes out again before the limit resets.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plumbing/http_client.hpp"

namespace kvq::cores {

using WallClock = std::chrono::system_clock;

// The answer's headers limit_reset reads (to ask http::get for).
std::vector<std::string> limit_headers();

// When the limit the answer says was reached resets; nothing when it says no such thing.
std::optional<WallClock::time_point> limit_reset(const http::Response& answer);

// When the limit resets, in local time: "14:05", with the date when it is not today.
std::string reset_time_text(WallClock::time_point reset);

// The resets told, by the API and the way it is asked (the limit counts per address a lookup
// comes from). A lookup waits at most an hour, the API's own window, whatever reset it was told:
// a far-off time must not stop the lookups for the rest of the run, nor a clock put back.
class LookupLimits {
  public:
    static LookupLimits& shared();

    void remember(const std::string& key, WallClock::time_point reset,
                  WallClock::time_point now = WallClock::now());
    // The reset told for `key` while lookups must wait for it; nothing once they may go again.
    std::optional<WallClock::time_point> waiting_for(
        const std::string& key, WallClock::time_point now = WallClock::now()) const;

  private:
    struct Wait {
        WallClock::time_point told;
        WallClock::time_point since;
        WallClock::time_point until;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Wait> waits_;
};

}  // namespace kvq::cores
