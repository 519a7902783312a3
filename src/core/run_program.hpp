// Runs outside programs by argument vector (never through a shell) and waits for them: either
// sharing the program's standard streams, or with empty input and captured output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kvq::process {

// How a finished program ended.
struct ExitStatus {
    bool exited = false;  // ended by exiting rather than by a signal
    int code = -1;        // the exit code when exited, otherwise the signal number
    bool success() const { return exited && code == 0; }
};

struct CapturedRun {
    ExitStatus status;
    bool timed_out = false;  // killed when its time limit ran out
    std::string out;
    std::string err;
};

using Args = std::vector<std::string>;

// Runs `program` (looked up on PATH unless it holds a "/") with `args`, inheriting standard input,
// output and error and no other descriptor, and waits for it. Returns nothing, with the reason in
// `error`, when the program cannot be started.
std::optional<ExitStatus> run(const std::string& program, const Args& args, std::string& error);

// As run, but standard input is empty and standard output and error are collected. With a time
// limit, a program still running (or still holding its output open) when it ends is killed.
std::optional<CapturedRun> run_captured(
    const std::string& program, const Args& args, std::string& error,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

}  // namespace kvq::process
