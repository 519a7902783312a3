/*
 * Table tests for three parsers that turn command output into a distribution name, a Debian
 * release and an Ubuntu release. Each row pairs raw text with the expected value, and a failing
 * row prints its raw text. Output that cannot be read gives a fallback, not an error: "Unknown"
 * for a name without a colon, 0 for a release.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "system_proxy/desktop_support.hpp"

namespace {

using namespace kvq::system_proxy;

TEST(Desktop, DistributionIsTheTrimmedTextAfterTheFirstColon) {
    // The name also ends at the next colon: "a: Debian :b:c" gives "Debian". Nothing after the
    // colon gives an empty name, not "Unknown".
    const std::pair<std::string, std::string> cases[] = {
        {"Distributor ID:\tUbuntu\n", "Ubuntu"},
        {"Distributor ID:\tDebian\n", "Debian"},
        {"Distributor ID:\tdebian\n", "debian"},
        {"a: Debian :b:c", "Debian"},
        {"Distributor ID:", ""},
        {"Distributor ID: \u00a0Debian\u3000\n", "Debian"},  // Unicode white space too
        {"Debian\n", "Unknown"},
        {"", "Unknown"},
    };
    for (const auto& [output, name] : cases)
        EXPECT_EQ(distribution_from(output), name) << output;
}

TEST(Desktop, DebianReleaseIsASigned32BitWholeNumber) {
    // After trimming, the whole text must be one number, so "12.5" and "1 2" give 0. 2147483648 is
    // one past the largest value and gives 0 too.
    const std::pair<std::string, std::int32_t> cases[] = {
        {"12\n", 12},      {" 11 ", 11},
        {"+12", 12},       {"-3", -3},
        {"12.5", 0},       {"n/a\n", 0},
        {"", 0},           {"+", 0},
        {"+-5", 0},        {"--5", 0},
        {"1 2", 0},        {"2147483647", 2147483647},
        {"2147483648", 0}, {"-2147483648", INT32_MIN},
        {"0x10", 0},       {"12\u00a0", 12},
    };
    for (const auto& [output, release] : cases) {
        EXPECT_EQ(debian_release_from(output), release) << output;
    }
}

TEST(Desktop, UbuntuReleaseIsADecimalNumber) {
    // Exact comparison works because the parsed text and the literal round to the same float.
    // Trailing text such as " LTS" makes the result 0.
    const std::pair<std::string, float> cases[] = {
        {"22.04\n", 22.04f}, {"23.10", 23.10f}, {"20.04", 20.04f}, {"+22.04", 22.04f},
        {"22", 22.0f},       {"n/a", 0.0f},     {"", 0.0f},        {"22.04 LTS", 0.0f},
        {"22,04", 0.0f},     {"+-22", 0.0f},    {".5", 0.5f},      {"2e1", 20.0f},
    };
    for (const auto& [output, release] : cases) {
        EXPECT_EQ(ubuntu_release_from(output), release) << output;
    }
    // Compared as 32-bit floats, 22.04 itself passes the 22.04 threshold.
    EXPECT_GE(ubuntu_release_from("22.04"), 22.04f);
}

}  // namespace
