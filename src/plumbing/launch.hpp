// The one way the program starts a child process: a program by argument vector (never through a
// shell), or a function of ours in a forked copy of this process. The child gets exactly the
// descriptors it is given and no other (whether or not ours were opened close-on-exec), starts
// with no blocked signals and SIGPIPE at its default, and, as asked, leads a process group or a
// session of its own, dies with the thread that launched it, or joins a cgroup before its first
// instruction. The caller owns the child from then on: it signals and reaps it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kvq::launch {

// What the child's descriptor `number` is: a copy of our descriptor `from`, or /dev/null.
struct Given {
    int number;
    int from;
};
inline constexpr int kNullInput = -1;   // /dev/null, opened for reading
inline constexpr int kNullOutput = -2;  // /dev/null, opened for writing

enum class Group {
    Ours,     // stays in our process group and session
    Own,      // leads a process group of its own (numbered after the child)
    Session,  // leads a session of its own: no terminal's Ctrl+C or hang-up reaches it
};

struct Options {
    // argv[0] is the program: a path, or with `search_path` a name looked up on PATH as well.
    std::vector<std::string> argv = {};
    bool search_path = false;
    // Runs this function in the forked child instead of a program, and ends the child with its
    // answer as the exit status. It runs where only async-signal-safe calls are allowed (this
    // process has other threads): system calls only, no allocation, no locks.
    int (*run_instead)() = nullptr;

    // Descriptors 0, 1 and 2 are ours unless given here (or `close_standard_streams`); every
    // other descriptor the child has is one given here.
    std::vector<Given> descriptors = {};
    bool close_standard_streams = false;

    Group group = Group::Ours;
    // SIGKILL for the child when the thread that launched it ends (and so when this process
    // ends, however it ends, if that thread lives as long).
    bool die_with_launching_thread = false;
    // A cgroup (v2) folder the child joins before it runs, so that every socket it makes is of
    // that cgroup.
    std::optional<std::filesystem::path> cgroup = std::nullopt;
};

// A started child, or why none was started.
struct Launched {
    pid_t pid = -1;          // the child's id (its group's too, with Group::Own or Session)
    int error = 0;           // otherwise the errno value of the failure
    bool in_cgroup = false;  // the failure was joining the cgroup
    explicit operator bool() const { return pid > 0; }
    // The system's words for `error`, "cannot join its cgroup: " first when in_cgroup.
    std::string reason() const;
};

// Starts the child and answers once it runs the program (or the function): a program that
// cannot be run (missing, not executable) is a failure here, with the system's reason.
// `search_path` cannot be combined with `die_with_launching_thread`, `cgroup` or `run_instead`
// (EINVAL): those need a forked child, where a PATH search is not async-signal-safe.
Launched launch(const Options& options);

}  // namespace kvq::launch
