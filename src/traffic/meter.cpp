#include "traffic/meter.hpp"

#include <chrono>

#include "plumbing/logger.hpp"

namespace kvq::traffic {
namespace {

using namespace std::chrono_literals;

constexpr auto kPeriod = 1s;

}  // namespace

Json figures_json(const Figures& figures) {
    return {{"down_rate", figures.down_rate},
            {"up_rate", figures.up_rate},
            {"down_total", figures.down_total},
            {"up_total", figures.up_total}};
}

Meter::Meter(Report report)
    : report_(std::move(report)),
      worker_("The traffic count", {PeriodicWorker::kUntilWoken, kPeriod},
              [this] { return step(); }) {}

Meter::~Meter() {
    worker_.stop();
}

void Meter::follow(std::vector<int> ports) {
    {
        std::lock_guard lock(mutex_);
        count_.reset();
        if (ports.empty())
            return;
        Count& count = count_.emplace();
        count.ports = std::move(ports);
        // Before the first look, so that no socket closes unseen between the two.
        if (auto closed = ClosedSockets::listen(count.ports))
            count.closed.emplace(std::move(*closed));
        else
            log::error("ERROR: Closed connections will count to their last look: " +
                       closed.problem().sentence);
        look(count);
    }
    worker_.wake();
}

std::optional<Figures> Meter::figures_now() {
    std::lock_guard lock(mutex_);
    if (!count_)
        return std::nullopt;
    look(*count_);
    return count_->counter.figures();
}

void Meter::look(Count& count) {
    auto open = open_sockets(count.ports);
    if (!open) {
        if (!std::exchange(count.told_failure, true))
            log::error("ERROR: The traffic cannot be counted: " + open.problem().sentence);
        return;
    }
    ClosedSockets::Taken closed;
    if (count.closed)
        closed = count.closed->take();
    count.counter.sample(*open, closed.sockets, Counter::Clock::now());
}

PeriodicWorker::Pause Meter::step() {
    Figures figures;
    {
        std::lock_guard lock(mutex_);
        if (!count_)
            return PeriodicWorker::kUntilWoken;
        if (std::exchange(count_->just_begun, false))
            return kPeriod;
        look(*count_);
        figures = count_->counter.figures();
    }
    report_(figures);
    return kPeriod;
}

}  // namespace kvq::traffic
