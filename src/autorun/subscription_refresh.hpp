// The subscription kept fresh without a click: the stored subscription address is fetched and
// imported again through the same staged path as the refresh button (a failure changes nothing),
// a connected server is restarted on its new file or ended when it left, and the page is told
// (`servers` event) so it reloads the list.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/context.hpp"
#include "autorun/refresh_schedule.hpp"
#include "import/subscription.hpp"

namespace kvq::autorun {

enum class RefreshOutcome { NotDue, NothingToFetch, Refreshed, Failed };

const char* name_of(RefreshOutcome outcome);

// Records a successful refresh made now, with the interval its answer asked for.
void record_refresh(const xray::FetchNotes& notes);

// The refresh record config.json holds; a last success in the future is stored back as now, so
// that the count starts.
RefreshRecord current_record(const Json& config);

// One refresh when the last successful one is older than its interval (or none is recorded).
// NothingToFetch when no subscription address is stored. The list is fetched without the XRAY
// lock and imported under it only if the refresh is still due then.
RefreshOutcome refresh_if_due(AppContext& context);

// The desktop program's timer: refreshes when due (soon after start when overdue or never
// recorded) and, after a
// failure, again after a growing pause. Stops with the object.
class RefreshTimer {
  public:
    explicit RefreshTimer(AppContext& context);
    ~RefreshTimer();
    RefreshTimer(const RefreshTimer&) = delete;
    RefreshTimer& operator=(const RefreshTimer&) = delete;

  private:
    void run();
    bool sleep_for(std::chrono::seconds delay);  // false once asked to stop

    AppContext& context_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace kvq::autorun
