#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "update/update_check.hpp"

namespace {

using kvq::update::is_newer_version;
using kvq::update::named_version;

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
        EXPECT_EQ(is_newer_version(kvq::update::kCurrentVersion, c.newest), c.newer)
            << "newest \"" << c.newest << "\"";
    }
}

TEST(UpdateCheck, UnreadableCurrentPiecesCountAsZeroToo) {
    EXPECT_TRUE(is_newer_version("x.1", "0.2"));
    EXPECT_FALSE(is_newer_version("", "0"));
    EXPECT_TRUE(is_newer_version("", "1"));
}

// What the service sends names a version; anything else, however it would compare, names none
// and is no update.
TEST(UpdateCheck, OnlyAShortVersionTextNamesAVersion) {
    const std::string longest = "1.2.3.4.5.6.7.8.9.10.11.12.13.14";  // 32 characters
    const struct {
        std::string answer;
        std::optional<std::string> named;
    } cases[] = {
        {"0.2.4", "0.2.4"},
        {"0.2.4\n", "0.2.4"},
        {"0.3.0\r\n", "0.3.0"},
        {"10", "10"},
        {longest, longest},
        {longest + "5", std::nullopt},
        {"100." + std::string(9 * 1024 * 1024, '9'), std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {R"(<a href="https://a.example/">Install the fix</a>)", std::nullopt},
        {"9.9.9<b>", std::nullopt},
        {"9.9.9\x1b[2J", std::nullopt},
        {std::string("9.9\0.9", 5), std::nullopt},
        {"9.9.9\n\n", std::nullopt},
        {" 9.9.9", std::nullopt},
        {"9.9.9 ", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"latest", std::nullopt},
        {"+9.9", std::nullopt},
        {"9..9", std::nullopt},
        {".9", std::nullopt},
        {"9.", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(named_version(c.answer), c.named)
            << "answer \"" << c.answer.substr(0, 40) << "\"";
}

}  // namespace
