#include "connection/core_locator.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

class CoreVersion : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvq-core-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path script(const std::string& body) {
        const auto file = dir_ / "core";
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    }

    std::filesystem::path dir_;
};

TEST_F(CoreVersion, TheFirstLineOfWhatTheCoreSays) {
    struct Case {
        const char* label;
        const char* body;
        std::optional<std::string> version;
    };
    const std::vector<Case> cases = {
        {"first of several lines", "echo 'Xray 1.8.24 (Xray)'; echo second", "Xray 1.8.24 (Xray)"},
        {"carriage return dropped", "printf 'Mihomo v1\\r\\nnext\\n'", "Mihomo v1"},
        {"said on standard error", "echo 'v2 on stderr' >&2", "v2 on stderr"},
        {"not text", "printf 'v\\377\\n'", "v\xEF\xBF\xBD"},
        {"says nothing", "exit 0", std::nullopt},
        {"prints endlessly", "exec yes", "y"},
        {"leaves a child holding its output", "echo v3; sleep 300 &", "v3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(kvq::core_version("xray", script(c.body)), c.version);
    }
}

TEST_F(CoreVersion, NothingTheCoreStartedOutlivesTheProbe) {
    const auto pid_file = dir_ / "child";
    EXPECT_EQ(kvq::core_version("xray", script("sleep 300 >/dev/null 2>&1 & echo $! > '" +
                                               pid_file.string() + "'; echo v4")),
              "v4");
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string ignored, state;
        gone = !(stat >> ignored >> ignored >> state) || state == "Z";
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

TEST_F(CoreVersion, ACoreThatHangsIsGivenUpOnQuickly) {
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(kvq::core_version("mihomo", script("exec sleep 30")), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

}  // namespace
