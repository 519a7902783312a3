// The value-or-problem type the back end hands back from steps that can fail.
#include "plumbing/result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

enum class Why { Busy, Gone };

kvq::Result<int, Why> parse_port(const std::string& text) {
    if (text == "busy")
        return kvq::fail(Why::Busy, "The port is in use.", "port busy");
    if (text.empty())
        return kvq::fail(Why::Gone, "There is no port.");
    return std::stoi(text);
}

kvq::Result<void> check(bool fine) {
    if (!fine)
        return kvq::fail("Not fine.");  // a plain sentence: the kind nobody tells apart
    return {};
}

}  // namespace

TEST(Result, CarriesTheValueOrTheProblemWithItsKindSentenceAndLog) {
    const auto port = parse_port("61000");
    ASSERT_TRUE(port);
    EXPECT_EQ(*port, 61000);
    EXPECT_FALSE(port.failed_as(Why::Busy));

    const auto busy = parse_port("busy");
    ASSERT_FALSE(busy);
    EXPECT_TRUE(busy.failed_as(Why::Busy));
    EXPECT_FALSE(busy.failed_as(Why::Gone));
    EXPECT_EQ(busy.problem().sentence, "The port is in use.");
    EXPECT_EQ(busy.problem().log, "port busy");
    EXPECT_TRUE(parse_port("").failed_as(Why::Gone));
    EXPECT_TRUE(parse_port("").problem().log.empty());

    EXPECT_TRUE(check(true));
    const auto not_fine = check(false);
    ASSERT_FALSE(not_fine.ok());
    EXPECT_TRUE(not_fine.failed_as(kvq::Fault::Failed));
    EXPECT_EQ(not_fine.problem().sentence, "Not fine.");
}
