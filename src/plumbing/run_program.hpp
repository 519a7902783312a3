// Runs outside programs by argument vector (never through a shell) and waits for them, each
// within a time limit: either sharing the program's standard streams, or with empty input and
// captured output. Every run gets a process group of its own, and the whole group is killed when
// the run ends (its time ran out, enough was read, or the program exited), so nothing it started
// outlives it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "plumbing/result.hpp"

namespace kvq::process {

// How a finished program ended.
struct ExitStatus {
    bool exited = false;  // ended by exiting rather than by a signal
    int code = -1;        // the exit code when exited, otherwise the signal number
    bool success() const { return exited && code == 0; }
};

struct Ended {
    ExitStatus status;
    bool timed_out = false;  // killed when its time limit ran out
    // Exited with status 0 within its time.
    bool succeeded() const { return !timed_out && status.success(); }
};

struct CapturedRun : Ended {
    std::string out;
    std::string err;
    bool cut_short = false;  // stopped (and killed) once it had said enough; see Limits
};

using Args = std::vector<std::string>;

// What a captured run may take.
struct Limits {
    std::chrono::milliseconds time;
    // Bytes kept of each stream; a program that says more is stopped and killed (cut_short).
    std::size_t output = 1024 * 1024;
    // Stops (and kills) the program as soon as standard output holds a whole line.
    bool first_line_only = false;
};

// Runs `program` (looked up on PATH unless it holds a "/") with `args`, inheriting standard input,
// output and error and no other descriptor, and waits for it at most `time_limit`. A problem,
// with the system's reason in its log, when the program cannot be started.
Result<Ended> run(const std::string& program, const Args& args,
                  std::chrono::milliseconds time_limit);

// As run, but standard input is empty and standard output and error are collected.
Result<CapturedRun> run_captured(const std::string& program, const Args& args,
                                 const Limits& limits);

// Kills the process group of every run still under way, at once (the exit routine's last word
// when its time is up: a tool left hanging must not outlive the program).
void kill_running_programs();

}  // namespace kvq::process
