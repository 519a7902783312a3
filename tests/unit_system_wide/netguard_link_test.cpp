// The program's end of the root helper, against small shell stand-ins for pkexec and the helper.
#include "system_wide/netguard_link.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using kvq::netguard::DisableRequest;
using kvq::netguard::EnableRequest;
using kvq::system_wide::NetguardLink;

namespace {

std::unique_ptr<NetguardLink> stand_in(const char* script) {
    std::string error;
    auto link = NetguardLink::start({"/bin/sh", "-c", script}, error);
    EXPECT_TRUE(link) << error;
    return link;
}

}  // namespace

TEST(NetguardLink, SendsTheRequestLineAndReadsTheAnswer) {
    auto link = stand_in(
        "while read line; do case \"$line\" in disable) echo ok;; *) echo \"error $line\";; "
        "esac; done");
    std::string error;
    EXPECT_TRUE(link->ask(DisableRequest{}, error)) << error;
    EXPECT_FALSE(link->ask(EnableRequest{61010, 61011, "a/b.scope", true}, error));
    EXPECT_EQ(error, "enable redirect=61010 dns=61011 cgroup=a/b.scope udp=direct resolved=direct");
}

TEST(NetguardLink, SaysWhyThereIsNoAnswer) {
    struct Case {
        const char* script;
        const char* reason;
    };
    const Case cases[] = {
        {"exit 126", "not authorized"},
        {"exit 127", "no authentication agent, or the helper is not installed"},
        // Debian's pkexec ends with 127 for each of these; its message tells them apart.
        {"echo 'Error executing command as another user: Not authorized' >&2; exit 127",
         "not authorized"},
        {"echo 'Error executing command as another user: No authentication agent found.' >&2; "
         "exit 127",
         "no authentication agent"},
        {"echo 'Cannot run program /x/kvq-netguard: No such file or directory' >&2; exit 127",
         "the helper is not installed"},
        {"read line; exit 2", "the helper ended with status 2"},
        {"read line; kill -9 $$", "the helper was killed"},
        {"read line; echo surprise", "unexpected answer: surprise"},
        {"read line; sleep 1", "the helper does not answer"},
    };
    for (const auto& c : cases) {
        auto link = stand_in(c.script);
        std::string error;
        EXPECT_FALSE(link->ask(DisableRequest{}, error, std::chrono::milliseconds(300)))
            << c.script;
        EXPECT_EQ(error, c.reason) << c.script;
        // A second request after the helper has gone fails at once, without a signal.
        if (std::string(c.reason) != "unexpected answer: surprise" &&
            std::string(c.reason) != "the helper does not answer") {
            EXPECT_FALSE(link->ask(DisableRequest{}, error));
        }
    }
}

TEST(NetguardLink, MissingProgramIsAnError) {
    std::string error;
    EXPECT_FALSE(NetguardLink::start({"/nonexistent/kvq-netguard"}, error));
    EXPECT_FALSE(error.empty());
}

TEST(NetguardLink, TellsWhenTheHelperHasGone) {
    auto staying = stand_in("read line; echo ok; read line");
    auto leaving = stand_in("read line; echo ok");
    std::string error;
    ASSERT_TRUE(staying->ask(DisableRequest{}, error)) << error;
    ASSERT_TRUE(leaving->ask(DisableRequest{}, error)) << error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!leaving->gone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(leaving->gone());
    EXPECT_FALSE(staying->gone());
}
