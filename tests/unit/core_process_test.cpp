/*
 * Starts real child processes through CoreProcess and checks its promises: start succeeds once the
 * child listens on the given ports, stop ends the recorded child, and an exit nobody asked for is
 * reported. The tests pass a program, its arguments and the ports to wait for, then judge the
 * result by the outcome, the recorded pid, the application's log and /proc. Exits happen in their
 * own time, so the tests poll with a limit instead of expecting them at once. A child that start
 * has replaced is no longer managed, and the test has to end it itself.
 */
#include "connection/core_process.hpp"
#include "connection/listeners.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "loopback_listeners.hpp"
#include "temp_app.hpp"

using namespace std::chrono_literals;

namespace {

// The name in parentheses may itself contain spaces or parentheses, so the last ')' is searched
// for and the state is read two characters on. In "42 (a b) S" the parenthesis is at index 7 and
// the S at 9. A zombie counts as dead, as does a pid without a stat file.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

// Waits up to 400 times 25 ms, ten seconds in all, then looks once more, so a process that dies
// during the last pause still counts as dead.
bool wait_dead(pid_t pid) {
    for (int i = 0; i < 400 && alive(pid); ++i)
        std::this_thread::sleep_for(25ms);
    return !alive(pid);
}

// The mihomo double beside the test binary, serving `port` (0: any free port) until killed.
std::vector<std::string> long_running_args(const kvq::testing::TempApp& app, int port = 0) {
    // The file name is the same on each call, so a later call changes the port for the next start;
    // the returned arguments hold only the path.
    const auto yaml = app.dir() / "idle.yaml";
    std::ofstream(yaml) << "mixed-port: " << port << "\n";
    return {"-f", yaml.string()};
}

// A port nothing listens on right now.
int free_port() {
    kvq::testing::Descriptors fds;
    return kvq::testing::port_of(kvq::testing::bound_socket(fds, "127.0.0.1"));
}

// Counts the unexpected exits the controller reports, with the pid of the last.
struct ExitRecorder {
    std::atomic<int> count{0};
    std::atomic<pid_t> last{-1};
    explicit ExitRecorder(kvq::CoreProcess& core) {
        core.on_unexpected_exit([this](const std::string&, pid_t pid) {
            // The pid is stored before the count goes up, so a test that has seen the new count
            // can read the matching pid. Both are atomic because the test polls them while the
            // callback may run on another thread.
            last = pid;
            ++count;
        });
    }
};

TEST(CoreProcess, AMissingProgramFailsWithTheSpawnLineAndLeavesTheSlot) {
    kvq::testing::TempApp app;
    kvq::CoreProcess core;
    // With an empty port list there is no listener to wait for, so only the spawn itself is
    // tested.
    EXPECT_FALSE(core.start("no-such-core", {"run"}, {}).ok());
    EXPECT_FALSE(core.recorded());
    EXPECT_NE(app.log_text().find("ERROR: Could not spawn no-such-core binary: No such file"),
              std::string::npos)
        << app.log_text();
    core.stop();  // nothing recorded: nothing to kill, no error
    EXPECT_EQ(app.log_text().find("Failed to kill"), std::string::npos);
}

TEST(CoreProcess, StartingAgainLeavesTheFirstChildUnmanagedAndStopKillsTheSecond) {
    kvq::testing::TempApp app;
    kvq::CoreProcess core;
    // Port 0 lets both children run side by side with the same file, each on a port of its own.
    const auto args = long_running_args(app);
    ASSERT_TRUE(core.start("mihomo", args, {}).ok()) << app.log_text();
    // Saved now because the second start replaces the recorded pid, and the test needs this one to
    // check and kill the first child.
    const pid_t first = core.recorded_pid();
    ASSERT_TRUE(core.start("mihomo", args, {}).ok()) << app.log_text();
    const pid_t second = core.recorded_pid();
    ASSERT_NE(first, second);

    core.stop();
    EXPECT_FALSE(core.recorded());
    EXPECT_TRUE(wait_dead(second));
    EXPECT_TRUE(alive(first)) << "the replaced child is released, not killed";
    ::kill(first, SIGKILL);
}

TEST(CoreProcess, StopAfterTheChildExitedByItselfIsQuiet) {
    kvq::testing::TempApp app;
    kvq::CoreProcess core;
    // Without ports to wait for, start succeeds even though the program exits at once. With a port
    // in the list, the same arguments are a failure, as a later test shows.
    ASSERT_TRUE(
        core.start("xray", {"not", "the", "right", "arguments"}, {}).ok());  // exits at once
    const pid_t pid = core.recorded_pid();
    // This already returns when the child is a zombie, which is why a pause for the reaping
    // follows.
    EXPECT_TRUE(wait_dead(pid));
    std::this_thread::sleep_for(300ms);  // let the launcher reap it
    core.stop();
    EXPECT_EQ(app.log_text().find("ERROR"), std::string::npos) << app.log_text();
}

TEST(CoreProcess, CountsAsStartedOnlyOnceTheChildListensOnItsPorts) {
    kvq::testing::TempApp app;
    const int port = free_port();
    kvq::CoreProcess core;
    const auto started = core.start("mihomo", long_running_args(app, port), {port});
    ASSERT_TRUE(started.ok()) << app.log_text();
    // Checked without waiting: when start returns, the child must already be listening, and the
    // listener must be the child itself rather than just anyone on that port.
    EXPECT_TRUE(kvq::listeners::holder_of(port, core.recorded_pid()).held_by_pid);
    core.stop();
}

TEST(CoreProcess, FailsWithTheReasonAndLeavesNothingRunning) {
    kvq::testing::TempApp app;
    const int port = free_port();
    struct Case {
        const char* label;
        std::string program;
        std::vector<std::string> args;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"missing program", "no-such-core", {}, "The proxy core no-such-core is missing. Put the"},
        {"exits at once", "xray", {"not", "the", "right", "arguments"}, "stopped right after"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new object for each case, so recorded() cannot reflect an earlier one.
        kvq::CoreProcess core;
        const auto outcome = core.start(c.program, c.args, {port});
        EXPECT_FALSE(outcome.ok());
        EXPECT_NE(outcome.problem().sentence.find(c.problem), std::string::npos)
            << outcome.problem().sentence;
        EXPECT_FALSE(core.recorded());
    }
}

TEST(CoreProcess, APortAnotherProgramHoldsIsNamedAndNothingIsStarted) {
    kvq::testing::TempApp app;
    kvq::testing::AcceptingListeners other(1);
    const int port = other.ports()[0];
    kvq::CoreProcess core;
    const auto outcome = core.start("mihomo", long_running_args(app, port), {port});
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(outcome.problem().sentence.find("Port " + std::to_string(port) +
                                              " is used by another program"),
              std::string::npos)
        << outcome.problem().sentence;
    EXPECT_FALSE(core.recorded());
    EXPECT_EQ(app.log_text().find("SPAWNED"), std::string::npos) << "checked before starting";
}

// Only a listener that would get connections to 127.0.0.1 on the port takes our traffic: one on
// another loopback address or on [::1] only shares the number.
TEST(CoreProcess, AListenerThatCannotReceiveOurTrafficIsNoSquatter) {
    for (const char* address : {"127.0.0.2", "::1"}) {
        SCOPED_TRACE(address);
        const bool v6 = std::string(address) == "::1";
        const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        // All zero, so the port is 0 and the system picks a free one at bind; getsockname then
        // fills in the real number.
        sockaddr_storage where{};
        socklen_t size = 0;
        if (v6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&where);
            in6->sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, address, &in6->sin6_addr);
            // bind needs the length that belongs to the address family, not the size of the larger
            // storage.
            size = sizeof *in6;
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&where);
            in4->sin_family = AF_INET;
            ::inet_pton(AF_INET, address, &in4->sin_addr);
            size = sizeof *in4;
        }
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&where), size), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
        // The port is stored in network byte order, so it is converted before being used as a
        // plain number.
        const int port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&where)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&where)->sin_port);
        // A pid of -1 matches no process; the question here is only whether anyone counts as
        // holding the port.
        EXPECT_FALSE(kvq::listeners::holder_of(port, -1).held);
        ::close(fd);
    }
}

TEST(CoreProcess, ReportsACoreThatExitsByItselfButNotOneItStopped) {
    kvq::testing::TempApp app;
    const int port = free_port();
    kvq::CoreProcess core;
    ExitRecorder exits(core);
    ASSERT_TRUE(core.start("mihomo", long_running_args(app, port), {port}).ok());
    const pid_t killed = core.recorded_pid();
    ::kill(killed, SIGKILL);
    // The report arrives some time after the kill, so the test allows it up to two seconds.
    for (int i = 0; i < 200 && exits.count == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(exits.count, 1);
    EXPECT_EQ(exits.last, killed);

    ASSERT_TRUE(core.start("mihomo", long_running_args(app, port), {port}).ok());
    const pid_t stopped = core.recorded_pid();
    core.stop();
    EXPECT_TRUE(wait_dead(stopped));
    // A report that should not come cannot be waited for, so a late one gets 300 ms to show itself
    // before the count is checked again.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(exits.count, 1) << "a stop is not an unexpected exit";
}

}  // namespace
