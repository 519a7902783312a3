/*
 * Finds and spawns the program before touching the slot, and kills only after letting go of it, so
 * callers asking for the pid never wait on a fork or a kill.
 */
#include "core/core_process.hpp"

#include <mutex>

#include "core/logger.hpp"

namespace kvq {

bool CoreProcess::start(const std::string& program, const std::vector<std::string>& args) {
    std::string error;
    auto command = companion::command_for(program, error);
    if (!command) {
        log::error("ERROR: Could not create " + program + " binary command: " + error);
        return false;
    }
    command->args = args;
    std::unique_ptr<companion::Child> child = companion::spawn(*command, error);
    if (!child) {
        log::error("ERROR: Could not spawn " + program + " binary: " + error);
        return false;
    }
    log::info("SPAWNED");
    // A failed start has returned by now, so the child recorded before it stays in the slot.
    std::unique_lock lock(slot_->mutex);
    slot_->child = std::move(child);
    return true;
}

void CoreProcess::stop() {
    std::unique_ptr<companion::Child> child;
    {
        std::unique_lock lock(slot_->mutex);
        // The move leaves null behind under the lock: of two concurrent stops one gets the child,
        // and the other finds nothing to kill.
        child = std::move(slot_->child);
    }
    std::string error;
    if (child && !child->kill(error)) {
        log::error("ERROR: Failed to kill child process: " + error);
    }
}

bool CoreProcess::recorded() const {
    std::shared_lock lock(slot_->mutex);
    return slot_->child != nullptr;
}

pid_t CoreProcess::recorded_pid() const {
    std::shared_lock lock(slot_->mutex);
    return slot_->child ? slot_->child->pid() : -1;
}

}  // namespace kvq
