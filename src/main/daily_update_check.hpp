// The update check made by itself while the program runs: once a day after start (the home screen
// checks when it loads), so that a window kept closed for days still hears of a newer version;
// the check's `update` event does the telling. Stops with the object.
#pragma once

#include <chrono>

#include "app/context.hpp"
#include "plumbing/periodic_worker.hpp"

namespace kvq::desktop {

class DailyUpdateCheck {
  public:
    static constexpr std::chrono::hours kPeriod{24};

    explicit DailyUpdateCheck(AppContext& context, std::chrono::milliseconds period = kPeriod);

  private:
    PeriodicWorker worker_;
};

}  // namespace kvq::desktop
