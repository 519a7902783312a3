/*
 * Runs a core program as a child process and counts it as started only once the child itself
 * listens on its ports. A start finds the program, checks that the ports are free, spawns the
 * child, polls it and at last records it in the slot. stop() takes the child out of the slot
 * before killing it, which lets the exit callback tell a stop from a child that ended by itself.
 * The slot's mutex guards the child and the exit hook.
 */
#include "connection/core_process.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "connection/listeners.hpp"
#include "connection/messages.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "system_proxy/guardian_link.hpp"

namespace kvq {
namespace {

using namespace std::chrono_literals;

constexpr auto kServingDeadline = 5s;
constexpr auto kServingPoll = 20ms;
constexpr auto kReapDeadline = 2s;

// Who holds `ports` now, each looked up once: whether `ours` holds them all, or which one
// another process holds.
struct PortsNow {
    // Stays true for an empty list, so a child that needs no ports counts as serving at the first
    // look.
    bool all_ours = true;
    std::optional<std::string> taken;  // the sentence for the first port another process holds
};

PortsNow look_at(const std::vector<int>& ports, pid_t ours) {
    PortsNow now;
    for (int port : ports) {
        const auto holder = listeners::holder_of(port, ours);
        if (holder.held && !holder.held_by_pid)
            return {false, connection::messages::port_taken(port, holder.name)};
        // A port nobody holds yet is no failure, it only clears all_ours. If the child has opened
        // 1080 but not yet 1081, all_ours is false and taken is empty, so the caller looks again.
        now.all_ours = now.all_ours && holder.held_by_pid;
    }
    return now;
}

// Waits until the child serves, exits, or loses a port to another program.
Result<void> wait_until_serving(const std::string& program, const companion::Child& child,
                                const std::vector<int>& ports) {
    const auto deadline = std::chrono::steady_clock::now() + kServingDeadline;
    for (;;) {
        const PortsNow now = look_at(ports, child.pid());
        // Checked before the exit: a child that quit because another program took its port is
        // reported as a taken port.
        if (now.taken)
            return fail(*now.taken);
        if (now.all_ours)
            return {};
        if (child.reaped())
            return fail(connection::messages::core_exited_at_start(program));
        if (std::chrono::steady_clock::now() > deadline)
            return fail(connection::messages::core_not_listening(program));
        std::this_thread::sleep_for(kServingPoll);
    }
}

}  // namespace

StartOutcome CoreProcess::start(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<int>& ports,
                                const std::optional<std::filesystem::path>& cgroup) {
    const cores::CoreLocation location = locator_.find(program);
    missing_.reset();
    if (!location.found) {
        missing_ = MissingCore{program, location};
        log::error(log_texts::connection::spawn_failed(program, "No such file or directory"));
        return fail(
            connection::messages::core_missing(program, location.looked_in, location.skipped));
    }
    companion::Command command{*location.found, args, cgroup};
    // The pid -1 matches no process, so a listener of whatever program counts as taken here, even
    // a core left running from before.
    if (auto taken = look_at(ports, -1).taken) {
        log::error("ERROR: " + *taken);
        return fail(*taken);
    }
    // Held weakly so that the callback does not keep the slot, and the child in it, alive after
    // the last copy of this object is gone.
    std::weak_ptr<Slot> weak_slot = slot_;
    auto spawned = companion::spawn(command, [weak_slot, program] {
        // Which child ended is read from the slot: a recorded child that has been reaped.
        auto slot = weak_slot.lock();
        if (!slot)
            return;
        // A child that ends during start() is not in the slot yet, and a stopped one has already
        // left it, so neither one's pid is picked up here.
        pid_t pid = -1;
        {
            std::shared_lock lock(slot->mutex);
            if (slot->child && slot->child->reaped())
                pid = slot->child->pid();
        }
        ExitHook hook;
        {
            std::shared_lock lock(slot->mutex);
            hook = slot->exit_hook;
        }
        // Called on a copy with no lock held: a hook that leads to stop() needs the same mutex
        // exclusively and would otherwise deadlock.
        if (pid > 0 && hook)
            hook(program, pid);
    });
    if (!spawned) {
        const std::string& error = spawned.problem().log;
        log::error(log_texts::connection::spawn_failed(program, error));
        return fail(connection::messages::core_not_started(program, error));
    }
    std::unique_ptr<companion::Child> child = std::move(*spawned);
    log::info(log_texts::connection::kSpawned);
    if (const Result<void> serving = wait_until_serving(program, *child, ports); !serving) {
        log::error("ERROR: " + serving.problem().sentence);
        (void)child->kill();
        return serving;
    }
    if (tracked_)
        system_proxy::guardian::track_core_group(child->pid());
    std::unique_lock lock(slot_->mutex);
    slot_->child = std::move(child);
    return {};
}

void CoreProcess::stop() {
    std::unique_ptr<companion::Child> child;
    {
        std::unique_lock lock(slot_->mutex);
        // Moved out under the lock and killed after it, so the kill and the wait below do not hold
        // up readers of the slot.
        child = std::move(slot_->child);
    }
    if (child && tracked_)
        system_proxy::guardian::track_core_group(-1);
    // An empty slot counts as a successful kill and skips the wait, so stopping twice does no
    // harm.
    if (const Result<void> killed = child ? child->kill() : Result<void>(); !killed) {
        log::error(log_texts::connection::kKillFailed + killed.problem().log);
        return;
    }
    // Until the kernel has closed its sockets a new core could not take the ports: wait (briefly)
    // for the launcher to reap it, so a start right after a stop finds them free.
    const auto deadline = std::chrono::steady_clock::now() + kReapDeadline;
    while (child && !child->reaped() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kServingPoll / 4);
}

bool CoreProcess::recorded() const {
    std::shared_lock lock(slot_->mutex);
    return slot_->child != nullptr;
}

pid_t CoreProcess::recorded_pid() const {
    std::shared_lock lock(slot_->mutex);
    return slot_->child ? slot_->child->pid() : -1;
}

void CoreProcess::on_unexpected_exit(ExitHook hook) {
    // Replaces the hook set before. The exit callback reads it when a child ends, so it also
    // covers a child already running.
    std::unique_lock lock(slot_->mutex);
    slot_->exit_hook = std::move(hook);
}

}  // namespace kvq
