// Counts one connection's traffic while it serves: a look at the core's sockets on its inbound
// ports once a second (counter.hpp does the sums), each look's figures reported as they come.
// It reads the kernel's counters of sockets the core has anyway, so the core's configuration
// stays as it is and it counts for xray and mihomo alike.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "plumbing/json.hpp"
#include "plumbing/periodic_worker.hpp"
#include "traffic/counter.hpp"
#include "traffic/socket_bytes.hpp"

namespace kvq::traffic {

// {"down_rate", "up_rate", "down_total", "up_total"}: bytes a second and bytes.
Json figures_json(const Figures& figures);

class Meter {
  public:
    using Report = std::function<void(const Figures&)>;

    // `report` hears every look's figures while a count runs, on the meter's own thread.
    explicit Meter(Report report);
    ~Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    // A new count on the sockets of the local `ports` (the connection's inbound ports), what is
    // open on them now not counted; no ports: no count.
    void follow(std::vector<int> ports);

    // The figures of a look made now, while a count runs.
    std::optional<Figures> figures_now();

  private:
    struct Count {
        // Declared: with default member initializers alone, clang takes a nested struct as not
        // default-constructible inside its enclosing class, and optional::emplace() fails there.
        Count() {}
        std::vector<int> ports;
        std::optional<ClosedSockets> closed;  // none where the kernel does not broadcast them
        Counter counter;
        bool told_failure = false;
        bool just_begun = true;  // the first look was made by follow(): the next one a period on
    };
    void look(Count& count);
    PeriodicWorker::Pause step();

    const Report report_;
    std::mutex mutex_;
    std::optional<Count> count_;  // guarded by mutex_
    PeriodicWorker worker_;       // last: its thread ends before the rest goes
};

}  // namespace kvq::traffic
