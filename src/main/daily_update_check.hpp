// The update check made by itself while the program runs: once a day after start (the home screen
// checks when it loads), so that a window kept closed for days still hears of a newer version;
// the check's `update` event does the telling. Stops with the object.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/context.hpp"

namespace kvq::desktop {

class DailyUpdateCheck {
  public:
    explicit DailyUpdateCheck(AppContext& context);
    ~DailyUpdateCheck();
    DailyUpdateCheck(const DailyUpdateCheck&) = delete;
    DailyUpdateCheck& operator=(const DailyUpdateCheck&) = delete;

  private:
    void run(AppContext& context);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace kvq::desktop
