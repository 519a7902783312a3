// The companion-program launcher: starts helper programs (the proxy cores) that live beside our
// own executable, with an argument vector and no shell, and hands back a handle that can kill them.
// Children are forked by one launcher thread that lives as long as the process, so the kernel kills
// them (SIGKILL) when the process ends; their output is drained and thrown away, and they are
// reaped as soon as they exit. Each child leads a process group of its own (its pid is the
// group's id): killing it, and its own exit, end every process it started that stayed in it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumbing/result.hpp"

namespace kvq::companion {

// What to start: an executable path and the arguments that follow argv[0].
struct Command {
    std::filesystem::path program;
    std::vector<std::string> args;
    // A cgroup (v2) folder the child joins before it runs, so that every socket it makes is of
    // that cgroup; the start fails when it cannot join.
    std::optional<std::filesystem::path> cgroup = std::nullopt;
};

struct ChildState;

// A started child. Releasing the handle closes the child's standard input and leaves the child
// running; only kill() stops it.
class Child {
  public:
    explicit Child(std::shared_ptr<ChildState> state);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const;

    // Sends SIGKILL to the child's process group without waiting. A child that has already exited
    // counts as killed.
    Result<void> kill();

    // Whether the child has exited and been reaped.
    bool reaped() const;

  private:
    std::shared_ptr<ChildState> state_;
};

// The folder of the running executable (/proc/self/exe); the problem's log holds the reason.
Result<std::filesystem::path> executable_dir();

// The command for `name` in the executable's folder; fails when that folder cannot be found.
Result<Command> command_for(const std::string& name);

// Starts `command` with its standard input, output and error piped. Fails when the program cannot
// be executed (missing, not executable), with the system's reason in the problem's log. `on_exit`,
// if given, runs on
// the launcher thread once the child has exited and been reaped, however it ended: it must not
// block, and must not start or wait for companions.
Result<std::unique_ptr<Child>> spawn(const Command& command, std::function<void()> on_exit = {});

}  // namespace kvq::companion
