// The program's end of the root helper, against small shell stand-ins for pkexec and the helper.
#include "system_wide/netguard_link.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using kvq::netguard::DisableRequest;
using kvq::netguard::EnableRequest;
using kvq::system_wide::LinkFault;
using kvq::system_wide::NetguardLink;

namespace {

std::unique_ptr<NetguardLink> stand_in(const char* script) {
    auto link = NetguardLink::start({"/bin/sh", "-c", script});
    EXPECT_TRUE(link) << link.problem().log;
    return link ? std::move(*link) : nullptr;
}

// A process that ended may stay a zombie until its new parent reaps it.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto name_end = text.rfind(')');
    return name_end != std::string::npos && text.size() > name_end + 2 && text[name_end + 2] != 'Z';
}

}  // namespace

TEST(NetguardLink, SendsTheRequestLineAndReadsTheAnswer) {
    auto link = stand_in(
        "while read line; do case \"$line\" in disable) echo ok;; *) echo \"error $line\";; "
        "esac; done");
    const auto done = link->ask(DisableRequest{});
    EXPECT_TRUE(done) << (done ? "" : done.problem().log);
    const auto refused = link->ask(EnableRequest{61010, 61011, "a/b.scope", true});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.problem().kind, LinkFault::Other);
    EXPECT_EQ(refused.problem().log,
              "enable redirect=61010 dns=61011 cgroup=a/b.scope udp=direct resolved=direct");
}

TEST(NetguardLink, SaysWhyThereIsNoAnswer) {
    using enum LinkFault;
    struct Case {
        const char* script;
        LinkFault kind;
        const char* reason;
    };
    const Case cases[] = {
        {"exit 126", NotAuthorized, "not authorized"},
        {"exit 127", NoAgent, "no authentication agent, or the helper is not installed"},
        // Debian's pkexec ends with 127 for each of these; its message tells them apart.
        {"echo 'Error executing command as another user: Not authorized' >&2; exit 127",
         NotAuthorized, "not authorized"},
        {"echo 'Error executing command as another user: No authentication agent found.' >&2; "
         "exit 127",
         NoAgent, "no authentication agent"},
        {"echo 'Cannot run program /x/kvq-netguard: No such file or directory' >&2; exit 127",
         NotInstalled, "the helper is not installed"},
        {"read line; exit 2", Other, "the helper ended with status 2"},
        {"read line; kill -9 $$", Other, "the helper was killed"},
        {"read line; echo surprise", Other, "unexpected answer: surprise"},
        {"read line; sleep 1", Other, "the helper does not answer"},
    };
    for (const auto& c : cases) {
        auto link = stand_in(c.script);
        const auto asked = link->ask(DisableRequest{}, std::chrono::milliseconds(300));
        ASSERT_FALSE(asked) << c.script;
        EXPECT_EQ(asked.problem().kind, c.kind) << c.script;
        EXPECT_EQ(asked.problem().log, c.reason) << c.script;
        // A second request after the helper has gone fails at once, without a signal.
        if (std::string(c.reason) != "unexpected answer: surprise" &&
            std::string(c.reason) != "the helper does not answer") {
            EXPECT_FALSE(link->ask(DisableRequest{}));
        }
    }
}

TEST(NetguardLink, MissingProgramIsAnError) {
    const auto link = NetguardLink::start({"/nonexistent/kvq-netguard"});
    ASSERT_FALSE(link);
    EXPECT_FALSE(link.problem().log.empty());
}

TEST(NetguardLink, TellsWhenTheHelperHasGone) {
    auto staying = stand_in("read line; echo ok; read line");
    auto leaving = stand_in("read line; echo ok");
    ASSERT_TRUE(staying->ask(DisableRequest{}));
    ASSERT_TRUE(leaving->ask(DisableRequest{}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!leaving->gone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(leaving->gone());
    EXPECT_FALSE(staying->gone());
}

// pkexec waiting for a dialog nobody answers neither reads its input nor ends when it closes: at
// the answer limit it is ended, with what it started, and the link lets go at once.
TEST(NetguardLink, EndsAPkexecStillWaitingForPermission) {
    char folder_template[] = "/tmp/kvq-pkexec-XXXXXX";
    const std::string folder = mkdtemp(folder_template);
    const std::string pkexec = folder + "/pkexec", started = folder + "/started";
    {
        std::ofstream script(pkexec);
        script << "#!/bin/sh\nsleep 60 &\necho $! >" << started << "\nwait\n";
    }
    chmod(pkexec.c_str(), 0755);
    auto started_link = NetguardLink::start({pkexec});
    ASSERT_TRUE(started_link) << started_link.problem().log;
    std::unique_ptr<NetguardLink> link = std::move(*started_link);
    while (!std::filesystem::exists(started))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto asked = link->ask(DisableRequest{}, std::chrono::milliseconds(200));
    EXPECT_TRUE(asked.failed_as(LinkFault::PermissionUnanswered));
    EXPECT_EQ(asked.problem().log, kvq::system_wide::kPermissionUnanswered);
    link.reset();
    pid_t child = 0;
    std::ifstream(started) >> child;
    ASSERT_GT(child, 0);
    EXPECT_FALSE(running(child)) << "what pkexec started is still running";
    std::filesystem::remove_all(folder);
}
