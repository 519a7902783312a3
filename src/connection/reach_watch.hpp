// Repeats the end-to-end check while a core serves: at once when a core starts serving, then
// every period, and at once when asked (the system resumed, the network changed). A network that
// comes back a moment after a resume makes that first check fail: while checks fail after such a
// request, the next comes sooner (a first retry, doubling up to the period). A first failure in a
// row is confirmed soon (kConfirmPause, not a whole period later), so that a server gone silent
// is known, and replaced (failover/), within about one period; later failures keep the period,
// so a red face never makes the checks (and what they trigger) more frequent. One check at a time
// on a thread of its own; a request that comes while one runs is served right after it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "connection/reach_check.hpp"
#include "cores/proxy_ports.hpp"
#include "plumbing/periodic_worker.hpp"

namespace kvq::connection {

// The serving core a check is for.
struct ReachTarget {
    pid_t pid = -1;
    CoreMode mode = CoreMode::Xray;
    bool operator==(const ReachTarget&) const = default;
};

class ReachWatch {
  public:
    // `probe` makes the check (blocking); `report` hears each result for the target it was made
    // for, unless the target has changed meanwhile. Both run on the watch's thread.
    using Probe = std::function<ReachResult(const ReachTarget&)>;
    using Report = std::function<void(const ReachTarget&, const ReachResult&)>;

    ReachWatch(Probe probe, Report report, std::chrono::milliseconds period,
               std::chrono::milliseconds first_retry = kFirstRetry,
               std::chrono::milliseconds confirm_pause = kConfirmPause);
    static constexpr std::chrono::milliseconds kFirstRetry{2000};
    static constexpr std::chrono::milliseconds kConfirmPause{5000};
    ReachWatch(const ReachWatch&) = delete;
    ReachWatch& operator=(const ReachWatch&) = delete;

    void set_period(std::chrono::milliseconds period);

    // A core serves (checked at once), or none does (no more checks).
    void follow(std::optional<ReachTarget> target);

    // The network may have changed: a check as soon as possible, retried sooner than the period
    // while it fails; nothing while no core serves.
    void check_now();

  private:
    // A check when one is due; answers how long until the next may be.
    PeriodicWorker::Pause step();
    // When the check after this one is due, given its result; keeps the retry pace.
    std::chrono::milliseconds pause_after(bool reachable);

    const Probe probe_;
    const Report report_;
    std::mutex mutex_;
    // All guarded by mutex_.
    const std::chrono::milliseconds first_retry_;
    const std::chrono::milliseconds confirm_pause_;
    bool failed_last_ = false;  // the last check of this target failed
    std::chrono::milliseconds period_;
    std::optional<ReachTarget> target_;
    bool due_now_ = false;
    std::chrono::milliseconds retry_{};  // the pause after a failed check; zero: the period
    std::chrono::steady_clock::time_point next_due_;
    PeriodicWorker worker_;  // last: its thread ends before the members it uses go
};

}  // namespace kvq::connection
