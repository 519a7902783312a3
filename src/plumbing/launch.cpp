#include "plumbing/launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace kvq::launch {
namespace {

// Our copies of the descriptors the child is given (/dev/null opened here too), each numbered
// above every number the child gets, so that putting one in place can never overwrite another
// still to be placed, and a descriptor given at its own number still loses close-on-exec.
// Closed again once the child runs.
class Copies {
  public:
    ~Copies() {
        for (const Given& copy : placed)
            ::close(copy.from);
    }

    // 0, or the errno value of the failure.
    int make(const std::vector<Given>& given) {
        for (const Given& g : given)
            floor = std::max(floor, g.number + 1);
        for (const Given& g : given) {
            int from = g.from;
            int opened = -1;
            if (from == kNullInput || from == kNullOutput) {
                opened =
                    ::open("/dev/null", (from == kNullInput ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
                from = opened;
            }
            const int copy = from < 0 ? -1 : ::fcntl(from, F_DUPFD_CLOEXEC, floor);
            const int code = errno;
            if (opened >= 0)
                ::close(opened);
            if (copy < 0)
                return code;
            placed.push_back({g.number, copy});
        }
        return 0;
    }

    // Whether the child is given `number`.
    bool gives(int number) const {
        return std::any_of(placed.begin(), placed.end(),
                           [number](const Given& g) { return g.number == number; });
    }

    int floor = STDERR_FILENO + 1;  // above every number the child is given, and above 2
    std::vector<Given> placed;      // the child's numbers and our copies for them
};

// What the forked child needs, all of it made before the fork: after it only system calls run.
struct ForkedChild {
    const Options& options;
    const Copies& copies;
    const char* program;
    char* const* argv;
    pid_t parent;
    int cgroup_procs;  // -1: no cgroup to join
    int status;        // the status pipe's write end, at `copies.floor` or above
    long open_max;     // for closing descriptors one by one where close_range is missing
};

// What a forked child that could not run reports on the status pipe.
struct ChildFailure {
    int error;
    int in_cgroup;
};

// The step of a child's set-up that failed: joining its cgroup, or any other.
enum class ChildStep { Other, Cgroup };

[[noreturn]] void fail_in_child(int status, int error, ChildStep step) {
    const ChildFailure failure{error, step == ChildStep::Cgroup ? 1 : 0};
    (void)!::write(status, &failure, sizeof failure);
    ::_exit(127);
}

// Closes descriptors `low` to `high`; one by one up to `open_max` where the kernel has no
// close_range (before Linux 5.9).
void close_span(unsigned low, unsigned high, long open_max) {
    if (low > high || ::syscall(SYS_close_range, low, high, 0U) == 0)
        return;
    const unsigned last = open_max > 0 && static_cast<unsigned long>(open_max) - 1 < high
                              ? unsigned(open_max - 1)
                              : high;
    for (unsigned fd = low; fd <= last; ++fd)
        ::close(static_cast<int>(fd));
}

// The forked child of a threaded program: async-signal-safe calls only, until exec.
[[noreturn]] void become_child(const ForkedChild& child) {
    const Options& options = child.options;
    if (options.group == Group::Own)
        ::setpgid(0, 0);
    else if (options.group == Group::Session)
        ::setsid();
    if (options.die_with_launching_thread) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != child.parent)
            ::_exit(127);  // the parent died before the line above took hold
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (child.cgroup_procs >= 0 && ::write(child.cgroup_procs, "0", 1) != 1)
        fail_in_child(child.status, errno, ChildStep::Cgroup);
    for (const Given& given : child.copies.placed) {
        if (::dup2(given.from, given.number) < 0)
            fail_in_child(child.status, errno, ChildStep::Other);
    }
    for (int fd = 0; fd < child.copies.floor; ++fd) {
        const bool stream = fd <= STDERR_FILENO;
        if ((!stream || options.close_standard_streams) && !child.copies.gives(fd))
            ::close(fd);
    }
    const unsigned status = static_cast<unsigned>(child.status);
    close_span(static_cast<unsigned>(child.copies.floor), status - 1, child.open_max);
    close_span(status + 1, UINT_MAX, child.open_max);
    if (options.run_instead) {
        ::close(child.status);  // tells the parent the child runs
        ::_exit(options.run_instead());
    }
    ::execv(child.program, child.argv);
    fail_in_child(child.status, errno, ChildStep::Other);
}

// Fork and exec by hand, for what posix_spawn cannot do: joining a cgroup (writing to its
// cgroup.procs between fork and exec, so the child is in it before its first instruction),
// PR_SET_PDEATHSIG, or running a function of ours instead of a program.
Launched fork_child(const Options& options, const Copies& copies, char* const* argv) {
    int cgroup_procs = -1;
    if (options.cgroup) {
        cgroup_procs = ::open((*options.cgroup / "cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
        if (cgroup_procs < 0)
            return {-1, errno, true};
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        const int code = errno;
        if (cgroup_procs >= 0)
            ::close(cgroup_procs);
        return {-1, code};
    }
    const int status = ::fcntl(ends[1], F_DUPFD_CLOEXEC, copies.floor);
    const int dup_error = errno;
    ::close(ends[1]);
    pid_t pid = -1;
    int fork_error = dup_error;
    if (status >= 0) {
        const ForkedChild child{options,    copies,       argv[0], argv,
                                ::getpid(), cgroup_procs, status,  ::sysconf(_SC_OPEN_MAX)};
        pid = ::fork();
        if (pid == 0)
            become_child(child);
        fork_error = errno;
        ::close(status);
    }
    if (cgroup_procs >= 0)
        ::close(cgroup_procs);
    // The pipe closes once the child execs (or is about to run the function): by then it is in
    // its group and its cgroup, or it has said why it could not be.
    ChildFailure failure{};
    ssize_t got = 0;
    if (pid > 0) {
        do {
            got = ::read(ends[0], &failure, sizeof failure);
        } while (got < 0 && errno == EINTR);
    }
    ::close(ends[0]);
    if (pid < 0)
        return {-1, fork_error};
    if (got > 0) {  // the child has exited already
        ::waitpid(pid, nullptr, 0);
        return {-1, failure.error, failure.in_cgroup != 0};
    }
    return {pid};
}

// posix_spawn's file actions and attributes, released on every path.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The same steps as become_child, as posix_spawn's attributes and file actions (glibc's
// closefrom has a fallback of its own where the kernel lacks close_range).
Launched spawn_child(const Options& options, const Copies& copies, char* const* argv) {
    SpawnSetup setup;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.group == Group::Own) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    } else if (options.group == Group::Session) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&setup.attributes, flags);
    for (const Given& given : copies.placed)
        posix_spawn_file_actions_adddup2(&setup.actions, given.from, given.number);
    for (int fd = 0; fd < copies.floor; ++fd) {
        const bool stream = fd <= STDERR_FILENO;
        if ((!stream || options.close_standard_streams) && !copies.gives(fd))
            posix_spawn_file_actions_addclose(&setup.actions, fd);
    }
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, copies.floor);
    pid_t pid = -1;
    const auto start = options.search_path ? posix_spawnp : posix_spawn;
    const int code = start(&pid, argv[0], &setup.actions, &setup.attributes, argv, environ);
    if (code != 0)
        return {-1, code};
    return {pid};
}

}  // namespace

std::string Launched::reason() const {
    return (in_cgroup ? "cannot join its cgroup: " : "") + std::string(std::strerror(error));
}

Launched launch(const Options& options) {
    const bool forked =
        options.cgroup || options.die_with_launching_thread || options.run_instead != nullptr;
    if ((forked && options.search_path) || (!options.run_instead && options.argv.empty()))
        return {-1, EINVAL};
    Copies copies;
    if (const int code = copies.make(options.descriptors))
        return {-1, code};
    std::vector<char*> argv;
    argv.reserve(options.argv.size() + 1);
    for (const std::string& word : options.argv)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    return forked ? fork_child(options, copies, argv.data())
                  : spawn_child(options, copies, argv.data());
}

}  // namespace kvq::launch
