// The subscription kept fresh without a click: the stored subscription address is fetched and
// imported again through the same staged path as the refresh button (a failure changes nothing),
// a connected server is restarted on its new file or ended when it left, and the page is told
// (`servers` event) so it reloads the list. The page also hears how each refresh ended
// (`subscription_refresh` event), so that it can say why one failed until one succeeds.
#pragma once

#include "app/context.hpp"
#include "autorun/refresh_schedule.hpp"
#include "import/subscription.hpp"
#include "plumbing/periodic_worker.hpp"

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
// recorded) and, after a failure, again after a growing pause. Stops with the object.
class RefreshTimer {
  public:
    explicit RefreshTimer(AppContext& context);

  private:
    // One look: a refresh when due; answers the pause before the next look.
    PeriodicWorker::Pause look();

    AppContext& context_;
    // Only the worker's thread uses these.
    int failures_ = 0;
    Clock::time_point retry_at_;
    PeriodicWorker worker_;  // last: its thread ends before the members it uses go
};

}  // namespace kvq::autorun
