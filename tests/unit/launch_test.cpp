// The launcher's options, seen from inside the child (tests/unit/helpers/child_report.h), for
// each way it starts one: posix_spawn, fork and exec, and fork running a function of ours.
#include "plumbing/launch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "helpers/child_report.h"

namespace fs = std::filesystem;
namespace launch = kvq::launch;

namespace {

// Where the function-running child writes its report (a fork's copy of it).
char report_path[PATH_MAX];

// Takes no arguments, so the path has to be in report_path before the launch; the child sees it
// there in its copy of our memory.
int report_and_exit() {
    report_child(report_path);
    return 0;
}

// The order must match kWayNames, since the tests count from 0 to 2 and use the number both as a
// Way and as an index.
enum class Way { Spawned, Forked, Function };
constexpr const char* kWayNames[] = {"posix_spawn", "fork and exec", "fork and a function"};

// What the child reported: "fd N" lines as N -> "TARGET MODE", the rest as key -> value.
struct Report {
    std::map<int, std::string> fds;
    std::map<std::string, std::string> facts;
};

// How this process sees `fd`, in the report's words.
std::string seen(int fd) {
    // Both ends of a pipe have the same link target, such as "pipe:[123]", so the mode is added to
    // tell them apart. A descriptor that is not open makes read_symlink throw.
    const std::string target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
    const int access = fcntl(fd, F_GETFL) & O_ACCMODE;
    return target + (access == O_RDONLY ? " r" : access == O_WRONLY ? " w" : " rw");
}

class Folder {
  public:
    Folder() {
        // mkdtemp writes the final name over the X's, so the pattern has to be a modifiable
        // string.
        std::string pattern = (fs::temp_directory_path() / "kvq-launch-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

// Starts the report in `way` with `options`, waits for it and reads what it wrote; a failure to
// start, or a report that did not come, is a line in `problems`.
Report run_report(Way way, launch::Options options, std::string& problems) {
    // Lives until the function returns, so the report is removed only after it has been read.
    Folder folder;
    const std::string out = (folder.path / "report").string();
    if (way == Way::Function) {
        // copy does not end the text with a NUL, hence the next line. The path has to be shorter
        // than PATH_MAX.
        out.copy(report_path, sizeof report_path - 1);
        report_path[out.size()] = '\0';
        options.run_instead = report_and_exit;
    } else {
        options.argv = {std::string(KVQ_BIN_DIR) + "/child_report", out};
        // This option is what makes the launcher fork instead of using posix_spawn, so it decides
        // between the two ways that run a program.
        options.die_with_launching_thread = way == Way::Forked;
    }
    const launch::Launched child = launch::launch(options);
    Report report;
    if (!child) {
        problems += "not started: " + child.reason() + "\n";
        return report;
    }
    // The report is complete only once the child has ended; waiting also reaps it.
    waitpid(child.pid, nullptr, 0);
    std::ifstream lines(out);
    std::string key;
    while (lines >> key) {
        std::string rest;
        // Takes the rest of the line, spaces included. From "fd 40 pipe:[7] w" the key is "fd" and
        // the rest "40 pipe:[7] w", which is split below into the number 40 and "pipe:[7] w".
        std::getline(lines >> std::ws, rest);
        if (key == "fd") {
            std::istringstream fd(rest);
            int number = -1;
            fd >> number >> std::ws;
            std::getline(fd, report.fds[number]);
        } else {
            report.facts[key] = rest;
        }
    }
    if (report.facts.empty())
        problems += "no report\n";
    return report;
}

struct Pipes {
    int a[2];
    int b[2];
    int left_open;  // not close-on-exec: only closing it in the child keeps it from the child
    Pipes() {
        // Close-on-exec keeps these from a child that runs a program, but a child that runs a
        // function never execs, so there the launcher itself has to close them.
        EXPECT_EQ(pipe2(a, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(b, O_CLOEXEC), 0);
        left_open = open("/dev/zero", O_RDONLY);
    }
    ~Pipes() {
        for (int fd : {a[0], a[1], b[0], b[1], left_open})
            close(fd);
    }
};

// Runs every case in every way; answers what differed, one line each (nothing: all as asked).
std::string check_options() {
    // Differences are returned as text instead of being asserted here, because one caller runs
    // this in a forked process and sends the text back through a pipe.
    Pipes pipes;
    // A write end and a read end of different pipes, so a swap shows in both target and mode.
    const int a = pipes.a[1];
    const int b = pipes.b[0];
    const std::map<int, std::string> own_streams = {{0, seen(0)}, {1, seen(1)}, {2, seen(2)}};
    struct Case {
        const char* what;
        launch::Options options;
        std::map<int, std::string> fds;
        const char* group = "ours";
        const char* session = "ours";
    };
    // Each pair is the number in the child, then the descriptor of ours to put there. For the
    // swap, copying b onto a first would lose a before it reached b's number. The pair that names
    // pipes.a[0] twice needs care too: dup2 onto the same number does nothing and would leave
    // close-on-exec set.
    std::vector<Case> cases = {
        {"nothing given: our standard streams and no other", {}, own_streams},
        {"given at their numbers, two of them swapped",
         {.descriptors = {{0, launch::kNullInput},
                          {1, launch::kNullOutput},
                          {a, b},
                          {b, a},
                          {pipes.a[0], pipes.a[0]}}},
         {{0, "/dev/null r"},
          {1, "/dev/null w"},
          {2, seen(2)},
          {a, seen(b)},
          {b, seen(a)},
          {pipes.a[0], seen(pipes.a[0])}}},
        // Every number below the given one is closed, open here or not.
        {"standard streams closed, one given well above them",
         {.descriptors = {{40, a}}, .close_standard_streams = true},
         {{40, seen(a)}}},
        {"a process group of its own", {.group = launch::Group::Own}, own_streams, "own"},
        {"a session of its own", {.group = launch::Group::Session}, own_streams, "own", "own"},
    };
    std::string problems;
    for (int way = 0; way < 3; ++way) {
        for (const Case& c : cases) {
            const std::string where = std::string(kWayNames[way]) + ", " + c.what + ": ";
            std::string failed;
            const Report report = run_report(Way(way), c.options, failed);
            if (!failed.empty()) {
                // Without a report there are no facts, and at() below would throw.
                problems += where + failed;
                continue;
            }
            // This pass finds descriptors that are extra or wrong, the next one those that are
            // missing.
            for (const auto& [number, target] : report.fds) {
                const auto expected = c.fds.find(number);
                if (expected == c.fds.end())
                    problems += where + "fd " + std::to_string(number) + " not given\n";
                else if (expected->second != target)
                    problems += where + "fd " + std::to_string(number) + " is " + target + "\n";
            }
            for (const auto& [number, target] : c.fds) {
                if (!report.fds.count(number))
                    problems += where + "fd " + std::to_string(number) + " missing\n";
            }
            if (report.facts.at("group") != c.group || report.facts.at("session") != c.session)
                problems += where + "group " + report.facts.at("group") + ", session " +
                            report.facts.at("session") + "\n";
        }
    }
    return problems;
}

// Makes close_range fail in this process and what it starts, as on kernels before 5.9.
bool refuse_close_range() {
    // Loads the system call's number and compares it with close_range. On a match it goes on to
    // the next statement, which fails the call with ENOSYS; otherwise it skips one and allows the
    // call.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{sizeof filter / sizeof filter[0], filter};
    // no_new_privs comes first, as an unprivileged process may not install a filter without it.
    // The last step makes a real call to confirm the refusal.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
           syscall(SYS_close_range, 1000U, 1000U, 0U) < 0 && errno == ENOSYS;
}

}  // namespace

TEST(Launch, TheChildHasExactlyTheDescriptorsAndGroupItsOptionsSay) {
    EXPECT_EQ(check_options(), "");
}

// Descriptors left open in this process are closed one by one in the child where the kernel
// refuses close_range.
TEST(Launch, WithoutCloseRangeNothingUngivenReachesTheChild) {
    int answer[2];
    ASSERT_EQ(pipe2(answer, O_CLOEXEC), 0);
    // A seccomp filter cannot be taken off again and passes to every child, so it is installed in
    // a process of its own, away from the other tests.
    const pid_t tester = fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        // 256 still leaves room for descriptor 40, the highest number that check_options asks for.
        const rlimit few{256, 256};  // what the one-by-one closing has to go through
        setrlimit(RLIMIT_NOFILE, &few);
        const std::string problems =
            refuse_close_range() ? check_options() : "close_range could not be refused\n";
        (void)!write(answer[1], problems.data(), problems.size());
        // Leaves without running the exit handlers and stream flushes that belong to the parent.
        _exit(0);
    }
    // While this process held a write end, the read loop would never see the end of the data.
    close(answer[1]);
    std::string problems;
    char buffer[4096];
    // Reads to the end before waiting: with more text than the pipe holds, the child would block
    // in write and the wait would never return.
    for (ssize_t got; (got = read(answer[0], buffer, sizeof buffer)) > 0;)
        problems.append(buffer, std::size_t(got));
    close(answer[0]);
    int status = 0;
    waitpid(tester, &status, 0);
    // A tester killed by a signal might have sent nothing, which would otherwise look like
    // success.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(problems, "");
}

// A blocked signal and an ignored SIGPIPE both survive fork and exec, so without a reset by the
// launcher the child would show this process's settings.
TEST(Launch, StartsWithNoBlockedSignalsAndSigpipeAtItsDefault) {
    sigset_t usr1, before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &before);
    const auto old_pipe = signal(SIGPIPE, SIG_IGN);
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(kWayNames[way]);
        std::string problems;
        const Report report = run_report(Way(way), {}, problems);
        ASSERT_EQ(problems, "");
        EXPECT_EQ(report.facts.at("blocked"), "0");
        EXPECT_EQ(report.facts.at("sigpipe"), "default");
    }
    // Both settings belong to the test process and would carry over into later tests.
    signal(SIGPIPE, old_pipe);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST(Launch, JoinsTheCgroupBeforeItRunsOrSaysWhyNot) {
    Folder folder;
    const fs::path cgroup = folder.path / "kvq-core", full = folder.path / "full";
    fs::create_directories(cgroup);
    // An ordinary file stands in for the kernel's, so what the child writes can be read back.
    std::ofstream(cgroup / "cgroup.procs").close();
    fs::create_directories(full);
    fs::create_symlink("/dev/full", full / "cgroup.procs");  // every write fails (ENOSPC)
    struct Case {
        fs::path cgroup;
        int error;  // 0: started
    };
    const Case cases[] = {{cgroup, 0}, {folder.path / "missing", ENOENT}, {full, ENOSPC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cgroup);
        const launch::Launched child = launch::launch({.argv = {"/bin/true"}, .cgroup = c.cgroup});
        EXPECT_EQ(bool(child), c.error == 0);
        EXPECT_EQ(child.error, c.error);
        if (child)
            waitpid(child.pid, nullptr, 0);
        else
            EXPECT_EQ(child.reason().rfind("cannot join its cgroup: ", 0), 0u) << child.reason();
    }
    std::ifstream procs(cgroup / "cgroup.procs");
    std::string written;
    procs >> written;
    // In cgroup.procs, 0 means the writing process, so the child moves itself and needs no pid
    // from its parent.
    EXPECT_EQ(written, "0");
}

TEST(Launch, AProgramThatCannotBeStartedIsAFailureWithItsReason) {
    struct Case {
        const char* what;
        launch::Options options;
        int error;
    };
    // The first two rows expect the same error whether the program is spawned or forked. A PATH
    // search together with die_with_launching_thread is refused as EINVAL, although true is an
    // ordinary command, and so are options with neither argv nor a function.
    const Case cases[] = {
        {"missing, spawned", {.argv = {"/nonexistent/program"}}, ENOENT},
        {"missing, forked",
         {.argv = {"/nonexistent/program"}, .die_with_launching_thread = true},
         ENOENT},
        {"not on PATH", {.argv = {"kvq-no-such-program"}, .search_path = true}, ENOENT},
        {"PATH in a forked child",
         {.argv = {"true"}, .search_path = true, .die_with_launching_thread = true},
         EINVAL},
        {"nothing to run", {}, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const launch::Launched child = launch::launch(c.options);
        EXPECT_FALSE(child);
        EXPECT_EQ(child.error, c.error);
        EXPECT_FALSE(child.in_cgroup);
    }
}

TEST(Launch, ADyingLaunchingThreadTakesItsChildAlong) {
    // The thread ends as soon as it has launched, while the process lives on, so only the thread's
    // death can end the child. Left alone, sleep would run for 1000 seconds and exit normally,
    // which the check for SIGKILL would not accept.
    pid_t pid = -1;
    std::thread([&pid] {
        pid =
            launch::launch({.argv = {"/bin/sleep", "1000"}, .die_with_launching_thread = true}).pid;
    }).join();
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}
