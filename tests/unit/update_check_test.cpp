#include <gtest/gtest.h>

#include <string>

#include "commands/update_check.hpp"

namespace {

using kvq::commands::is_newer_version;

struct VersionCase {
    std::string newest;
    bool newer;
};

TEST(UpdateCheck, ComparesAgainstCurrentVersionNumberByNumber) {
    const VersionCase cases[] = {
        {"0.2.4", true},
        {"0.2.3", false},
        {"0.2.2", false},
        {"0.10.0", true},    // numbers, not text
        {"0.3", true},       // the second position decides
        {"0.2.3.1", false},  // equal up to the shorter length
        {"0.2", false},
        {"1.0.0", true},
        {"0.1.9", false},
        {"0.2.4\n", false},  // untrimmed: "4\n" counts as 0
        {"0.3.0\n", true},
        {"", false},
        {"abc", false},
        {"+0.+2.+4", true},  // an optional plus sign before each number
        {"0.2.++4", false},  // but only one
        {"0.2.-4", false},
        {"0.2. 4", false},  // blanks make the piece unreadable
        {"0.2.4294967295", true},
        {"0.2.4294967296", false},  // beyond 32 bits: 0
        {"0..4", false},
        {"0.2.3.", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_newer_version(kvq::commands::kCurrentVersion, c.newest), c.newer)
            << "newest \"" << c.newest << "\"";
    }
}

TEST(UpdateCheck, UnreadableCurrentPiecesCountAsZeroToo) {
    EXPECT_TRUE(is_newer_version("x.1", "0.2"));
    EXPECT_FALSE(is_newer_version("", "0"));
    EXPECT_TRUE(is_newer_version("", "1"));
}

}  // namespace
