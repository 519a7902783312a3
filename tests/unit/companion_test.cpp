/*
 * Runs real child processes through kvq::companion::spawn and checks how they are started,
 * drained, killed, reaped and tied to the life of the program. The fixture gives each of its tests
 * a scratch folder, where shell scripts report back by writing files. Children run on their own
 * time, so the tests poll for those files, for reaped() or for /proc entries. The binary also has
 * a second role: run again with an environment variable set, a static initializer turns it into a
 * parent process that never reaches the tests.
 */
#include "plumbing/companion.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kvq::companion::Child;
using kvq::companion::Command;

namespace {

constexpr const char* kOrphanPidFileVariable = "KVQ_COMPANION_TEST_PID_FILE";

// When this binary is re-run as the "parent" of the orphan test, it starts a long sleep through
// the launcher, writes the sleep's pid to the named file and waits to be killed.
const bool kRunAsOrphanParent = [] {
    const char* pid_file = std::getenv(kOrphanPidFileVariable);
    // In a normal run the variable is unset, so the initializer returns at once and the tests
    // start as usual.
    if (!pid_file)
        return false;
    auto spawned = kvq::companion::spawn({"/bin/sleep", {"1000"}});
    // No pid file appears in this case, so the waiting test fails at its time limit.
    if (!spawned)
        std::_Exit(2);
    // The handle stays in scope through the endless loop below, so its release cannot be what ends
    // the sleep.
    auto child = std::move(*spawned);
    // Written under a temporary name and then renamed, so whoever sees the final file finds the
    // whole pid in it. The stream is a temporary and closes before the rename.
    std::ofstream(std::string(pid_file) + ".tmp") << child->pid();
    fs::rename(std::string(pid_file) + ".tmp", pid_file);
    for (;;)
        ::pause();
}();

// Polls every 10 ms. The condition is tested before the clock, so one that already holds succeeds
// without any sleep.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A file that cannot be opened gives an empty string, so callers can poll for one that is not
// there yet.
std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gone, or a zombie that only waits for its new parent to reap it.
bool process_has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string line;
    std::getline(stat, line);
    // The line looks like "42 (sleep) Z 1 ...". The name may itself contain blanks or parentheses,
    // so the state letter is taken two places after the last ')'.
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

class Companion : public ::testing::Test {
  protected:
    // The pid keeps simultaneous runs apart; the counter separates tests within a run, as gtest
    // builds a new fixture object for each.
    fs::path dir = fs::temp_directory_path() / ("kvq-companion-" + std::to_string(::getpid()) +
                                                "-" + std::to_string(counter++));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // A failed start is recorded with the launcher's log but does not stop the test: callers get
    // null and must assert on it before use.
    std::unique_ptr<Child> spawn(Command command) {
        auto spawned = kvq::companion::spawn(command);
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.problem().log);
        return spawned ? std::move(*spawned) : nullptr;
    }

    static inline int counter = 0;
};

TEST_F(Companion, PassesTheArgumentsExactlyAndReapsTheExitedChild) {
    const fs::path out = dir / "argv";
    // sh takes the first word after the script as $0, here the output file, and "for a" walks the
    // rest. The brackets make the empty argument visible as [], and an extra shell in between
    // would have expanded * and $HOME.
    auto child = spawn({"/bin/sh",
                        {"-c", "for a; do printf '[%s]' \"$a\"; done > \"$0\"", out.string(), "run",
                         "-c", "/a folder/with blanks.json", "", "*", "$HOME;ls"}});
    ASSERT_TRUE(child);
    ASSERT_TRUE(wait_for([&] { return child->reaped(); }));
    EXPECT_EQ(slurp(out), "[run][-c][/a folder/with blanks.json][][*][$HOME;ls]");
    EXPECT_TRUE(child->kill()) << "an exited child counts as killed";
}

TEST_F(Companion, DrainsAFloodOfOutputSoTheChildNeverBlocks) {
    const fs::path done = dir / "done";
    // Each stream gets 8 MB, far more than a pipe holds by default, so an undrained pipe would
    // block head before touch is reached.
    auto child = spawn({"/bin/sh",
                        {"-c",
                         "head -c 8000000 /dev/zero && head -c 8000000 /dev/zero >&2 && "
                         "touch \"$0\"",
                         done.string()}});
    ASSERT_TRUE(child);
    EXPECT_TRUE(wait_for([&] { return child->reaped(); }, 60s));
    EXPECT_TRUE(fs::exists(done));
}

TEST_F(Companion, KillEndsTheChildAndItIsReaped) {
    auto child = spawn({"/bin/sleep", {"1000"}});
    ASSERT_TRUE(child);
    const pid_t pid = child->pid();
    ASSERT_TRUE(child->kill());
    ASSERT_TRUE(wait_for([&] { return child->reaped(); }));
    // A zombie keeps its /proc entry until it is reaped, so a missing entry proves more than a
    // dead process would.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "no zombie is left behind";
    EXPECT_TRUE(child->kill()) << "killing again is harmless";
}

// A core that is a script without exec, or that forks and leaves, keeps its listening process
// in our child's group: killing the child, or its own exit, ends that process too.
TEST_F(Companion, KillAndExitEndEveryProcessTheChildStarted) {
    struct Case {
        const char* what;
        const char* script;  // writes the pid of a process it leaves running to "$0"
        bool killed;         // ended by kill(), else by exiting by itself
    };
    const Case cases[] = {
        {"wrapper without exec", "sleep 1000 & echo $! > \"$0\"; wait", true},
        {"forks and exits", "sleep 1000 & echo $! > \"$0\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path pid_file = dir / c.what;
        auto child = spawn({"/bin/sh", {"-c", c.script, pid_file.string()}});
        ASSERT_TRUE(child);
        // echo writes the line feed last, so seeing it means the pid is complete; the shell
        // creates the file empty before that.
        ASSERT_TRUE(wait_for([&] { return slurp(pid_file).find('\n') != std::string::npos; }));
        const pid_t left = std::stoi(slurp(pid_file));
        if (c.killed) {
            ASSERT_TRUE(child->kill());
        }
        ASSERT_TRUE(wait_for([&] { return child->reaped(); }));
        EXPECT_TRUE(wait_for([&] { return process_has_ended(left); }));
    }
}

TEST_F(Companion, ReleasingTheHandleLeavesTheChildRunning) {
    pid_t pid = -1;
    {
        auto child = spawn({"/bin/sleep", {"1000"}});
        ASSERT_TRUE(child);
        pid = child->pid();
    }
    // Leaves time for an unwanted kill to take effect; a check made at once could pass too early.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(process_has_ended(pid));
    ::kill(pid, SIGKILL);  // the test's own clean-up; the launcher reaps it
}

TEST_F(Companion, AProgramThatCannotRunFailsCleanly) {
    const fs::path not_executable = dir / "plain-file";
    // A newly created file has no execute permission, so the script is refused for that alone.
    std::ofstream(not_executable) << "#!/bin/sh\n";
    const struct {
        fs::path program;
        const char* reason;
    } cases[] = {{dir / "missing-core", "No such file"}, {not_executable, "Permission denied"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const auto spawned = kvq::companion::spawn({c.program, {}});
        ASSERT_FALSE(spawned);
        EXPECT_NE(spawned.problem().log.find(c.reason), std::string::npos) << spawned.problem().log;
    }
}

TEST_F(Companion, TheChildOutlivesTheThreadThatAskedForIt) {
    std::unique_ptr<Child> child;
    // On Linux a parent-death signal follows the creating thread, not the whole process, so a
    // child forked with one on this short-lived thread would die at the join.
    std::thread([&] { child = spawn({"/bin/sleep", {"1000"}}); }).join();
    ASSERT_TRUE(child);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(child->reaped());
    EXPECT_FALSE(process_has_ended(child->pid()));
    EXPECT_TRUE(child->kill());
}

TEST_F(Companion, TheChildDiesWhenTheProgramDies) {
    const fs::path pid_file = dir / "child.pid";
    const std::string variable = std::string(kOrphanPidFileVariable) + "=" + pid_file.string();
    std::vector<char*> env;
    // Only pointers are copied; the strings stay owned by environ and by variable, which outlives
    // the spawn call.
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t parent = -1;
    ASSERT_EQ(::posix_spawn(&parent, self, nullptr, nullptr, argv, env.data()), 0);

    ASSERT_TRUE(wait_for([&] { return fs::exists(pid_file); }));
    const pid_t child = std::stoi(slurp(pid_file));
    // Shows that the sleep was alive while its parent was, without which the last check would
    // prove nothing.
    EXPECT_FALSE(process_has_ended(child));
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    // SIGKILL gives the parent no chance to clean up, and the sleep would last 1000 s by itself,
    // so its end within 5 s must come from the parent's death.
    EXPECT_TRUE(wait_for([&] { return process_has_ended(child); }, 5s));
}

TEST(CompanionCommand, LooksBesideTheRunningExecutable) {
    auto command = kvq::companion::command_for("xray");
    ASSERT_TRUE(command) << command.problem().log;
    EXPECT_EQ(command->program, fs::read_symlink("/proc/self/exe").parent_path() / "xray");
    EXPECT_TRUE(command->args.empty());
}

}  // namespace
