// One proxy core run as a companion program: the child slot of a core controller (Xray, Clash),
// with the start and stop steps and log lines both controllers share. Copies share the slot.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/companion.hpp"

namespace kvq {

class CoreProcess {
  public:
    // Starts `program` from the executable's folder with `args`. On success logs "SPAWNED" and
    // records the child; a child recorded before is released without being killed.
    bool start(const std::string& program, const std::vector<std::string>& args);

    // Empties the slot and kills the child it held, if any, without waiting for it.
    void stop();

    // Whether a child is recorded (it may have exited by itself since).
    bool recorded() const;

    // The recorded child's pid, or -1.
    pid_t recorded_pid() const;

  private:
    struct Slot {
        mutable std::shared_mutex mutex;
        std::unique_ptr<companion::Child> child;
    };
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

}  // namespace kvq
