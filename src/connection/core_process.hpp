// One proxy core run as a companion program: the child slot of a core controller (Xray, Clash),
// with the start and stop steps and log lines both controllers share. Copies share the slot.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "cores/core_locator.hpp"
#include "plumbing/companion.hpp"
#include "plumbing/result.hpp"

namespace kvq {

// How a start ended: serving, or why not (the problem's sentence for the user, empty when the
// log alone says it).
using StartOutcome = Result<void>;

class CoreProcess {
  public:
    // Where `program` is looked for from now on (by default without a data folder). Copies made
    // after this call share it.
    void find_cores_with(cores::CoreLocator locator) { locator_ = std::move(locator); }

    // Children started from now on are not the connection's core: the proxy guardian is not told
    // to end them with it (it follows one core, the connected one).
    void keep_from_guardian() { tracked_ = false; }

    // Starts `program` (found by the locator) with `args` and waits (a few seconds at most)
    // until the child itself holds a listening socket on each of `ports`. Only then is it
    // recorded (a child recorded before is released without being killed) and the start counts.
    // A missing program, a port another program holds, or a child that exits or never listens
    // is a failure: the child is killed and the slot left as it was. With no ports, a started
    // child counts. With `cgroup`, the child runs in that cgroup folder from its first step.
    StartOutcome start(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<int>& ports,
                       const std::optional<std::filesystem::path>& cgroup = std::nullopt);
    // The program the last start found nowhere, and where it was looked for; nothing when the
    // last start found its program.
    using MissingCore = std::pair<std::string, cores::CoreLocation>;
    const std::optional<MissingCore>& missing_at_last_start() const { return missing_; }
    // Before a start that may fail before it reaches this launcher (a server file missing).
    void forget_missing() { missing_.reset(); }

    // Empties the slot and kills the child it held, if any, waiting (two seconds at most) until it
    // has exited, so its ports are free again.
    void stop();

    // Whether a child is recorded (it may have exited by itself since).
    bool recorded() const;

    // The recorded child's pid, or -1.
    pid_t recorded_pid() const;

    // Runs `hook` (with the program's name and pid) when a child recorded here exits without
    // having been stopped. It runs on the launcher thread: it must hand any slow work to another
    // thread. Copies share the hook with the slot.
    using ExitHook = std::function<void(const std::string&, pid_t)>;
    void on_unexpected_exit(ExitHook hook);

  private:
    struct Slot {
        mutable std::shared_mutex mutex;
        std::unique_ptr<companion::Child> child;
        ExitHook exit_hook;
    };
    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
    cores::CoreLocator locator_;
    std::optional<MissingCore> missing_;
    bool tracked_ = true;
};

}  // namespace kvq
