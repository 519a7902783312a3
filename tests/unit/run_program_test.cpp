// Outside programs run within their limits, and nothing they start outlives the run.
#include "plumbing/run_program.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/exit_routine.hpp"

namespace {

using namespace std::chrono_literals;
namespace process = kvq::process;

// Gives each test its own folder, where a script leaves the id of a process that the test did not
// start itself and so has no other way to find.
class RunProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so it needs a writable buffer and not a
        // string literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "kvq-run-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A shell command line that first records the id of a background `sleep` it starts.
    std::string leaving_a_child(const std::string& then, bool child_silent = false) const {
        // Without the redirection the child inherits the shell's output, and a captured run sees
        // no end of output while the child lives, even after the shell has exited.
        return std::string("sleep 300 ") + (child_silent ? ">/dev/null 2>&1 " : "") +
               "& echo $! > '" + (dir_ / "child").string() + "'; " + then;
    }

    // Whether the background child recorded by leaving_a_child is still running.
    bool child_alive() const {
        // Stays 0 when the script never got as far as writing the file, which the check below
        // reports instead of polling a meaningless id.
        pid_t pid = 0;
        std::ifstream(dir_ / "child") >> pid;
        EXPECT_GT(pid, 0);
        // Killed processes may linger a moment as zombies of init: look at their state.
        for (int i = 0; i < 100; ++i) {
            // The line starts with id, name in parentheses and state. "(sleep)" holds no blank, so
            // the third word is the state; a process that is gone has no file, and the read fails.
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string ignored, state;
            if (!(stat >> ignored >> ignored >> state) || state == "Z")
                return false;
            // 100 rounds of 20 ms give the kill about two seconds to take effect.
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    std::filesystem::path dir_;
};

TEST_F(RunProgram, EveryRunEndsWithItsWholeGroupGone) {
    struct Case {
        const char* label;
        std::string script;
        bool timed_out;
    };
    const std::vector<Case> cases = {
        {"hangs past its limit", leaving_a_child("exec sleep 300"), true},
        {"exits at once, its child holding the output", leaving_a_child("exit 0"), true},
        {"exits at once, its child silent", leaving_a_child("exit 0", true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto run = process::run_captured("sh", {"-c", c.script}, {300ms});
        ASSERT_TRUE(run) << run.problem().log;
        EXPECT_EQ(run->timed_out, c.timed_out);
        EXPECT_FALSE(child_alive());
    }
}

TEST_F(RunProgram, ASharedStreamsRunIsKilledWithItsGroupWhenItsTimeRunsOut) {
    const auto run = process::run("sh", {"-c", leaving_a_child("exec sleep 300")}, 300ms);
    ASSERT_TRUE(run) << run.problem().log;
    EXPECT_TRUE(run->timed_out);
    EXPECT_FALSE(run->succeeded());
    EXPECT_FALSE(child_alive());
}

TEST_F(RunProgram, OutputBeyondTheLimitStopsTheProgram) {
    struct Case {
        const char* label;
        const char* script;
        bool first_line_only;
        const char* begins;
    };
    const std::vector<Case> cases = {
        {"endless output", "exec yes", false, "y\ny\n"},
        {"first line, then endless", "echo v1.2; exec yes", true, "v1.2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto run =
            process::run_captured("sh", {"-c", c.script}, {30s, 4096, c.first_line_only});
        ASSERT_TRUE(run) << run.problem().log;
        EXPECT_TRUE(run->cut_short);
        EXPECT_FALSE(run->timed_out);
        EXPECT_EQ(run->out.rfind(c.begins, 0), 0u);
        EXPECT_LE(run->out.size(), 4096u);
    }
}

TEST_F(RunProgram, AnExitRoutineThatOverrunsIsLeftAndItsToolsKilled) {
    auto tool_killed = std::make_shared<std::atomic<bool>>(false);
    const bool finished = kvq::run_within(300ms, [tool_killed] {
        const auto run = process::run("sleep", {"300"}, 600s);
        *tool_killed = run && !run->status.exited && run->status.code == SIGKILL;
    });
    EXPECT_FALSE(finished);
    for (int i = 0; i < 100 && !*tool_killed; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(*tool_killed);
    EXPECT_TRUE(kvq::run_within(5s, [] {}));
}

}  // namespace
