/*
 * Starts programs with posix_spawn and waits for them. Both entry points prepare a SpawnSetup,
 * start the child through spawn and collect its end with wait_for, so a started child is reaped
 * before they return. The captured variant also redirects the child's streams and empties its two
 * pipes between start and wait, killing the child if the deadline comes first.
 */
#include "core/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>

#include "core/pipe.hpp"

extern char** environ;

namespace kvq::process {
namespace {

std::string describe(int error_number) {
    return std::generic_category().message(error_number);
}

// posix_spawn's file actions and attributes, released on every path.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // Children start with no blocked signals and SIGPIPE at its default, whatever this
        // process has set up for its own threads.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // Copying is barred because two owners would destroy the same actions and attributes twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Adds the last file action and starts the child. File actions run in the order they were added,
// so a caller must add its redirections before this call: the pipe ends they duplicate are closed
// by the action added here.
std::optional<pid_t> spawn(const std::string& program, const Args& args, SpawnSetup& setup,
                           std::string& error) {
    // Nothing but the standard streams reaches the child, whether or not every descriptor in
    // this process was opened close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    std::vector<char*> argv;
    // Room for the program's name in front and the null pointer that ends the list: one argument
    // makes three entries.
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                argv.data(), environ);
    // posix_spawnp returns the error number itself, so the reason is taken from `rc` and not from
    // errno.
    if (rc != 0) {
        error = describe(rc);
        return std::nullopt;
    }
    return pid;
}

ExitStatus wait_for(pid_t pid) {
    int status = 0;
    // A signal handled by this process can interrupt the wait; giving up then would leave the
    // child unreaped. Other errors yield the default status, neither exited nor successful, with
    // code -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {};
    }
    if (WIFEXITED(status))
        return {true, WEXITSTATUS(status)};
    if (WIFSIGNALED(status))
        return {false, WTERMSIG(status)};
    return {};
}

// Reads both pipes until the child has closed them, so that neither can fill up and stall it, or
// until `deadline`; false when the deadline came first.
bool drain(Pipe& out_pipe, Pipe& err_pipe, std::string& out, std::string& err,
           std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::array<pollfd, 2> fds{pollfd{out_pipe.read_end(), POLLIN, 0},
                              pollfd{err_pipe.read_end(), POLLIN, 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        // A negative timeout makes poll wait without limit, which is the case when no deadline is
        // given.
        int wait_ms = -1;
        if (deadline) {
            // Rounded up so that a remainder of 0.4 ms waits 1 ms; rounded down it would be 0 and
            // count as expired too early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            wait_ms = static_cast<int>(left.count());
        }
        if (poll(fds.data(), fds.size(), wait_ms) < 0) {
            if (errno == EINTR)
                continue;
            return true;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Tests for any event and not just POLLIN: a closed pipe may report only POLLHUP, and
            // the read that follows then returns 0 and marks the end.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // poll skips negative descriptors
                --open_count;
            }
        }
    }
    return true;
}

}  // namespace

std::optional<ExitStatus> run(const std::string& program, const Args& args, std::string& error) {
    SpawnSetup setup;
    const auto pid = spawn(program, args, setup, error);
    if (!pid)
        return std::nullopt;
    return wait_for(*pid);
}

std::optional<CapturedRun> run_captured(const std::string& program, const Args& args,
                                        std::string& error,
                                        std::optional<std::chrono::milliseconds> time_limit) {
    Pipe out_pipe;
    Pipe err_pipe;
    for (Pipe* pipe : {&out_pipe, &err_pipe}) {
        if (int code = pipe->open()) {
            error = describe(code);
            return std::nullopt;
        }
    }
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Duplicating onto 1 and 2 gives the child its output streams; the originals above 2 are
    // closed by the action spawn adds.
    posix_spawn_file_actions_adddup2(&setup.actions, out_pipe.write_end(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err_pipe.write_end(), STDERR_FILENO);
    const auto pid = spawn(program, args, setup, error);
    if (!pid)
        return std::nullopt;
    // While this process holds a write end, the pipe never reports end of file, and drain would go
    // on waiting after the child had exited.
    out_pipe.close_write();
    err_pipe.close_write();
    CapturedRun result;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (time_limit)
        deadline = std::chrono::steady_clock::now() + *time_limit;
    if (!drain(out_pipe, err_pipe, result.out, result.err, deadline)) {
        result.timed_out = true;
        ::kill(*pid, SIGKILL);
    }
    // Needed after a kill too: the child stays a zombie until it is waited for. A killed one
    // reports signal 9 and `exited` false.
    result.status = wait_for(*pid);
    return result;
}

}  // namespace kvq::process
