#include "core/core_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "temp_app.hpp"

using namespace std::chrono_literals;

namespace {

bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

bool wait_dead(pid_t pid) {
    for (int i = 0; i < 400 && alive(pid); ++i)
        std::this_thread::sleep_for(25ms);
    return !alive(pid);
}

// The mihomo double beside the test binary, on a file with port 0 (any free port), runs until
// killed.
std::vector<std::string> long_running_args(const kvq::testing::TempApp& app) {
    const auto yaml = app.dir() / "idle.yaml";
    std::ofstream(yaml) << "mixed-port: 0\n";
    return {"-f", yaml.string()};
}

TEST(CoreProcess, AMissingProgramFailsWithTheSpawnLineAndLeavesTheSlot) {
    kvq::testing::TempApp app;
    kvq::CoreProcess core;
    EXPECT_FALSE(core.start("no-such-core", {"run"}));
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
    const auto args = long_running_args(app);
    ASSERT_TRUE(core.start("mihomo", args)) << app.log_text();
    const pid_t first = core.recorded_pid();
    ASSERT_TRUE(core.start("mihomo", args)) << app.log_text();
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
    ASSERT_TRUE(core.start("xray", {"not", "the", "right", "arguments"}));  // exits at once
    const pid_t pid = core.recorded_pid();
    EXPECT_TRUE(wait_dead(pid));
    std::this_thread::sleep_for(300ms);  // let the launcher reap it
    core.stop();
    EXPECT_EQ(app.log_text().find("ERROR"), std::string::npos) << app.log_text();
}

}  // namespace
