// A task command whose thread cannot be created (as under a process limit) is answered with an
// error, the task count stays right and the program goes on; a one-shot job is dropped, logged. The
// child process that runs the calls is barred from creating threads by a seccomp filter.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "commands/command.hpp"
#include "plumbing/jobs.hpp"
#include "plumbing/task_runtime.hpp"
#include "temp_app.hpp"

namespace {

constexpr int kNoSeccomp = 100;

// clone and clone3 fail with EAGAIN from now on, as they do when a process limit is reached.
bool forbid_new_threads() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Each call answers at once here (an immediate command, or the failed start of a task).
kvq::commands::Outcome call_now(const char* name) {
    kvq::commands::Outcome outcome{false, "no answer"};
    kvq::commands::dispatch(*kvq::testing::current_context(), name, kvq::Json::object(),
                            [&outcome](kvq::commands::Outcome answer) { outcome = answer; });
    return outcome;
}

// The child's checks, as its exit status: 0 when all held, else the number of the first miss.
int calls_without_new_threads() {
    if (!forbid_new_threads())
        return kNoSeccomp;
    const kvq::commands::Outcome task = call_now("is_clash");
    if (task.ok || task.value != "Failed to start task")
        return 1;
    if (kvq::TaskRuntime::shared().running() != 0)
        return 2;
    if (!call_now("get_manual_servers").ok)
        return 3;
    kvq::TaskRuntime::shared().wait_idle();  // returns: nothing is counted as running
    if (kvq::start_job("A test job", [] {}))
        return 4;
    return 0;
}

}  // namespace

TEST(TaskStart, ThreadCreationFailureAnswersWithAnError) {
    kvq::testing::TempApp app;
    kvq::TaskRuntime::shared().wait_idle();  // no other thread may hold a lock across the fork
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(calls_without_new_threads());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended abnormally";
    if (WEXITSTATUS(status) == kNoSeccomp)
        GTEST_SKIP() << "seccomp filters are not available here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " failed";
    EXPECT_NE(app.log_text().find("ERROR  ERROR: Failed to start task is_clash\n"),
              std::string::npos);
    EXPECT_NE(app.log_text().find("ERROR  ERROR: A test job could not be started: "),
              std::string::npos);
}
