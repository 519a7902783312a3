#include "plumbing/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <set>
#include <system_error>

#include "plumbing/launch.hpp"
#include "plumbing/pipe.hpp"

namespace kvq::process {
namespace {

using Clock = std::chrono::steady_clock;

// The process groups of the runs under way, for kill_running_programs.
struct Running {
    std::mutex mutex;
    std::set<pid_t> groups;
};

Running& running() {
    static Running* groups = new Running();  // used until _exit: never destroyed
    return *groups;
}

std::string describe(int error_number) {
    return std::generic_category().message(error_number);
}

// Starts the run in a process group of its own (numbered after the child), so that it and
// whatever it starts can be killed together; nothing but the given streams reaches it.
Result<pid_t> spawn(const std::string& program, const Args& args,
                    std::vector<launch::Given> streams) {
    launch::Options options;
    options.argv.push_back(program);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.search_path = true;
    options.descriptors = std::move(streams);
    options.group = launch::Group::Own;
    std::lock_guard lock(running().mutex);
    const launch::Launched child = launch::launch(options);
    if (!child)
        return fail({}, describe(child.error));
    running().groups.insert(child.pid);
    return child.pid;
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// Whether the child has ended, without reaping it: while it is not reaped its number stays its
// group's, so the group can still be killed safely.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR)
            return true;  // not our child any more: nothing to wait for
    }
    return info.si_pid == pid;
}

// Waits until the child has ended or `deadline` has passed; false when the deadline came first.
bool wait_until(pid_t pid, Clock::time_point deadline) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    while (!has_ended(pid)) {
        const int left = milliseconds_until(deadline);
        if (left == 0)
            break;
        if (pidfd >= 0) {
            pollfd ready{pidfd, POLLIN, 0};
            poll(&ready, 1, left);
        } else {
            poll(nullptr, 0, std::min(left, 10));  // no pidfd (old kernel): look again shortly
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    return has_ended(pid);
}

// Kills what is left of the child's group, then reaps the child.
ExitStatus finish(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    int rc;
    while ((rc = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(running().mutex);
        running().groups.erase(pid);
    }
    if (rc < 0)
        return {};
    if (WIFEXITED(status))
        return {true, WEXITSTATUS(status)};
    if (WIFSIGNALED(status))
        return {false, WTERMSIG(status)};
    return {};
}

enum class DrainEnd { Closed, Enough, Deadline };

// Reads both pipes, so that neither can fill up and stall the child, until it has closed them,
// has said enough for `limits`, or `deadline` has passed.
DrainEnd drain(Pipe& out_pipe, Pipe& err_pipe, std::string& out, std::string& err,
               Clock::time_point deadline, const Limits& limits) {
    std::array<pollfd, 2> fds{pollfd{out_pipe.read_end(), POLLIN, 0},
                              pollfd{err_pipe.read_end(), POLLIN, 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        const int left = milliseconds_until(deadline);
        if (left == 0)
            return DrainEnd::Deadline;
        if (poll(fds.data(), fds.size(), left) < 0) {
            if (errno == EINTR)
                continue;
            return DrainEnd::Closed;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const std::size_t room = limits.output - sinks[i]->size();
            const ssize_t n = read(fds[i].fd, buffer, std::min(sizeof buffer, room + 1));
            if (n > 0) {
                const std::size_t got = static_cast<std::size_t>(n);
                sinks[i]->append(buffer, std::min(got, room));
                if (got > room)
                    return DrainEnd::Enough;
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // poll skips negative descriptors
                --open_count;
            }
        }
        if (limits.first_line_only && out.find('\n') != std::string::npos)
            return DrainEnd::Enough;
    }
    return DrainEnd::Closed;
}

}  // namespace

Result<Ended> run(const std::string& program, const Args& args,
                  std::chrono::milliseconds time_limit) {
    const auto deadline = Clock::now() + time_limit;
    const Result<pid_t> pid = spawn(program, args, {});
    if (!pid)
        return pid.problem();
    Ended ended;
    ended.timed_out = !wait_until(*pid, deadline);
    ended.status = finish(*pid);
    return ended;
}

Result<CapturedRun> run_captured(const std::string& program, const Args& args,
                                 const Limits& limits) {
    const auto deadline = Clock::now() + limits.time;
    Pipe out_pipe;
    Pipe err_pipe;
    for (Pipe* pipe : {&out_pipe, &err_pipe}) {
        if (int code = pipe->open())
            return fail({}, describe(code));
    }
    const Result<pid_t> pid = spawn(program, args,
                                    {{STDIN_FILENO, launch::kNullInput},
                                     {STDOUT_FILENO, out_pipe.write_end()},
                                     {STDERR_FILENO, err_pipe.write_end()}});
    if (!pid)
        return pid.problem();
    out_pipe.close_write();
    err_pipe.close_write();
    CapturedRun result;
    switch (drain(out_pipe, err_pipe, result.out, result.err, deadline, limits)) {
        case DrainEnd::Closed:
            result.timed_out = !wait_until(*pid, deadline);
            break;
        case DrainEnd::Enough:
            result.cut_short = true;
            break;
        case DrainEnd::Deadline:
            result.timed_out = true;
            break;
    }
    result.status = finish(*pid);
    return result;
}

void kill_running_programs() {
    std::lock_guard lock(running().mutex);
    for (const pid_t group : running().groups)
        ::kill(-group, SIGKILL);
}

}  // namespace kvq::process
