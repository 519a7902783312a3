// A process killed in the middle of updates never leaves a broken config.json behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "config/config.hpp"
#include "plumbing/atomic_file.hpp"
#include "plumbing/logger.hpp"
#include "temp_app.hpp"

using kvq::Json;

namespace {

// Runs only in the forked child. Every pass stores the same two keys, so a complete file from any
// pass holds a counter from 1 to 1000 beside 4096 bytes of padding. Leaving through _exit skips
// the parent's exit handlers and the destructor of its TempApp, whose copy the child also carries.
[[noreturn]] void run_updates() {
    const std::string padding(4096, 'p');  // a larger file widens the window for a torn write
    for (int i = 1; i <= 1000; ++i) {
        kvq::Config::update([&](Json& doc) {
            doc["counter"] = i;
            doc["padding"] = padding;
        });
    }
    ::_exit(0);
}

}  // namespace

TEST(CrashSafety, KilledUpdaterLeavesAValidWrittenState) {
    kvq::testing::TempApp app;
    std::mt19937 random(12345);
    for (int run = 0; run < 8; ++run) {
        // Without this a counter left by the run before could pass for a result of this one.
        std::filesystem::remove(app.config_path());
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            run_updates();
        // Gives 0 to 149999 microseconds; the fixed seed repeats the same eight delays in each
        // execution.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000));
        ::kill(child, SIGKILL);
        // Reaping the child ensures it is gone before the file is read.
        int status = 0;
        ::waitpid(child, &status, 0);

        const kvq::Result<std::string> read = kvq::read_file(app.config_path());
        if (!read)
            continue;  // killed before creating it
        const std::string& text = *read;
        const kvq::Result<Json> parsed = kvq::parse_json(text);
        ASSERT_TRUE(parsed) << "run " << run << ": " << parsed.problem().log;
        const Json& stored = *parsed;
        if (stored.contains("counter")) {
            EXPECT_GE(stored["counter"].get<int>(), 1);
            EXPECT_LE(stored["counter"].get<int>(), 1000);
            EXPECT_EQ(stored["padding"].get<std::string>().size(), 4096u);
        } else {
            EXPECT_EQ(text, kvq::Config::kDefaultText) << "run " << run;
        }
    }
}
