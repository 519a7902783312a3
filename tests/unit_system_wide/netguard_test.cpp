// The root helper's request reading, its reading of the kernel's socket tables, and who may start
// it. What it does to nftables is tested as root in network namespaces (integration).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netguard/caller.hpp"
#include "netguard/guard.hpp"
#include "netguard/proc_sockets.hpp"
#include "netguard/request.hpp"

using namespace kvq::netguard;

TEST(NetguardRequest, AcceptsExactlyTheGrammar) {
    auto request = parse_request(
        "enable redirect=61010 dns=61011 cgroup=user.slice/a@1000.service/"
        "app.slice/kvq-core.scope udp=block resolved=direct");
    ASSERT_TRUE(request);
    EXPECT_EQ(std::get<EnableRequest>(*request),
              (EnableRequest{61010, 61011, "user.slice/a@1000.service/app.slice/kvq-core.scope",
                             false, false}));
    request = parse_request("enable redirect=1 dns=65535 cgroup=c udp=direct resolved=carry");
    ASSERT_TRUE(request);
    EXPECT_EQ(std::get<EnableRequest>(*request), (EnableRequest{1, 65535, "c", true, true}));
    EXPECT_EQ(format_request(*request),
              "enable redirect=1 dns=65535 cgroup=c udp=direct resolved=carry");
    request = parse_request("disable");
    ASSERT_TRUE(request);
    EXPECT_TRUE(std::holds_alternative<DisableRequest>(*request));
    request = parse_request("block");
    ASSERT_TRUE(request);
    EXPECT_TRUE(std::holds_alternative<BlockRequest>(*request));
    EXPECT_EQ(format_request(*request), "block");

    const std::string good_tail = " dns=2 cgroup=c udp=block resolved=direct";
    const std::vector<std::string> refused = {
        "",
        "disable ",
        " disable",
        "disable\r",
        "DISABLE",
        "disable now",
        "block ",
        "BLOCK",
        "block now",
        "block cgroup=c",  // it takes the cgroup the last enable was checked for, nothing else
        "blockdisable",
        "enable",
        "enable redirect=0" + good_tail,
        "enable redirect=65536" + good_tail,
        "enable redirect=99999" + good_tail,
        "enable redirect=08080" + good_tail,
        "enable redirect=-1" + good_tail,
        "enable redirect=+1" + good_tail,
        "enable redirect=1 " + good_tail,  // two spaces
        "enable redirect=2" + good_tail,   // same port twice
        "enable redirect=1\tdns=2 cgroup=c udp=block resolved=direct",
        "enable dns=2 redirect=1 cgroup=c udp=block resolved=direct",  // out of order
        "enable redirect=1 dns=2 cgroup=c udp=block udp=block resolved=direct",
        "enable redirect=1 dns=2 cgroup=c udp=maybe resolved=direct",
        "enable redirect=1 dns=2 cgroup= udp=block resolved=direct",
        "enable redirect=1 dns=2 cgroup=/c udp=block resolved=direct",
        "enable redirect=1 dns=2 cgroup=c/ udp=block resolved=direct",
        "enable redirect=1 dns=2 cgroup=a//b udp=block resolved=direct",
        "enable redirect=1 dns=2 cgroup=a/../b udp=block resolved=direct",
        "enable redirect=1 dns=2 cgroup=./a udp=block resolved=direct",
        "enable redirect=1 dns=2 cgroup=a\"b udp=block resolved=direct",  // would end nft's quoted
                                                                          // string
        "enable redirect=1 dns=2 cgroup=a\\b udp=block resolved=direct",
        "enable redirect=1 dns=2 cgroup=a;b udp=block resolved=direct",
        "enable redirect=1 dns=2 cgroup=a\nb udp=block resolved=direct",
        std::string("enable redirect=1 dns=2 cgroup=a\0b udp=block resolved=direct", 59),
        "enable redirect=1 dns=2 cgroup=" + std::string(600, 'a') + " udp=block resolved=direct",
        "enable redirect=1 dns=2 cgroup=c udp=block",  // resolved= is not optional
        "enable redirect=1 dns=2 cgroup=c udp=block resolved=yes",
        "enable redirect=1 dns=2 cgroup=c udp=block resolved=",
        "enable redirect=1 dns=2 cgroup=c resolved=carry udp=block",
        "enable redirect=1 dns=2 cgroup=c udp=block resolved=carry ",
    };
    for (const auto& line : refused) {
        const auto refused_request = parse_request(line);
        ASSERT_FALSE(refused_request) << line;
        EXPECT_FALSE(refused_request.problem().log.empty()) << line;
    }
}

TEST(NetguardRequest, CgroupDepthCountsComponents) {
    // Names are counted, not slashes: one name without a slash is depth 1, and five names joined
    // by four slashes are depth 5.
    EXPECT_EQ(cgroup_depth("a"), 1);
    EXPECT_EQ(cgroup_depth("user.slice/user-1000.slice/user@1000.service/app.slice/x.scope"), 5);
}

TEST(NetguardRequest, LinesAreSplitAndOversizedOnesReportedOnce) {
    // Holds the unfinished end of one feed until the next, so a request may arrive in pieces of
    // any size.
    RequestLines lines;
    std::vector<std::string> seen;
    const auto sink = [&](std::string_view line, bool too_long) {
        seen.push_back(too_long ? "<too long>" : std::string(line));
    };
    lines.feed("disa", sink);
    // Completes "disa" to "disable". The blank line is handed on as an empty request rather than
    // dropped, and "part" has no newline yet, so it stays buffered and is not seen.
    lines.feed("ble\nenable x\n\npart", sink);
    EXPECT_EQ(seen, (std::vector<std::string>{"disable", "enable x", ""}));
    seen.clear();
    lines.feed(std::string(kMaxRequestLength, 'y'), sink);  // "part" + this is past the limit
    // Still the same oversized line: these bytes and the "zz" after them are thrown away up to the
    // newline. One report covers all of it, and "disable" behind the newline is read as usual.
    lines.feed(std::string(10000, 'z'), sink);
    lines.feed("zz\ndisable\n", sink);
    EXPECT_EQ(seen, (std::vector<std::string>{"<too long>", "disable"}));
    seen.clear();
    // The newline does not count towards the limit, so this line is delivered whole.
    lines.feed(std::string(kMaxRequestLength, 'x') + "\n", sink);  // exactly the limit
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size(), kMaxRequestLength);
}

TEST(NetguardSockets, FindsLoopbackSocketsOfOneUser) {
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:EE52 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000   "
        "     0 111 1 0000000000000000 100 0 0 10 0\n"
        // the same port on every address, another user's, and a connected socket
        "   1: 00000000:EE53 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000   "
        "     0 112 1 0000000000000000 100 0 0 10 0\n"
        "   2: 0100007F:EE53 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001   "
        "     0 113 1 0000000000000000 100 0 0 10 0\n"
        "   3: 0100007F:EE52 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000   "
        "     0 114 1 0000000000000000 100 0 0 10 0\n"
        "   4: 0100007F:EE52 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000\n";
    // Only row 0 fits. Row 3 has the same address, port and user but is connected, and row 4
    // breaks off after the uid, so it has no inode to give and is passed over.
    EXPECT_EQ(loopback_socket_inodes(tcp, SocketKind::TcpListening, 0xEE52, 1000),
              std::vector<unsigned long>{111});
    // Row 1 listens on every address, which does not count as loopback, and row 2 belongs to user
    // 1001, who finds it in the next check.
    EXPECT_TRUE(loopback_socket_inodes(tcp, SocketKind::TcpListening, 0xEE53, 1000).empty());
    EXPECT_EQ(loopback_socket_inodes(tcp, SocketKind::TcpListening, 0xEE53, 1001),
              std::vector<unsigned long>{113});
    // A bound UDP socket is listed with state 07, as in the table below, so the 0A rows do not
    // match when read as UDP.
    EXPECT_TRUE(loopback_socket_inodes(tcp, SocketKind::UdpBound, 0xEE52, 1000).empty());
    const std::string udp =
        "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode ref pointer drops\n"
        " 1234: 0100007F:EE53 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000   "
        "     0 221 2 0000000000000000 0\n";
    EXPECT_EQ(loopback_socket_inodes(udp, SocketKind::UdpBound, 0xEE53, 1000),
              std::vector<unsigned long>{221});
}

TEST(NetguardSockets, ReadsTheUnifiedCgroup) {
    std::string path;
    // The unified hierarchy is the line that starts with "0::". Its path is returned without the
    // leading slash, the form the cgroup= field of a request needs. The root cgroup therefore
    // gives an empty path and still succeeds, while a table without such a line fails.
    ASSERT_TRUE(unified_cgroup("4:memory:/x\n0::/user.slice/a.scope\n", path));
    EXPECT_EQ(path, "user.slice/a.scope");
    ASSERT_TRUE(unified_cgroup("0::/\n", path));
    EXPECT_EQ(path, "");
    EXPECT_FALSE(unified_cgroup("1:name=systemd:/\n", path));
}

TEST(NetguardCaller, OnlyRootUnderPkexecForAnotherUser) {
    struct Case {
        uid_t real, effective;
        const char* pkexec_uid;
        bool starts;
    };
    const Case cases[] = {
        {0, 0, "1000", true},        {1000, 0, "1000", false},    {0, 1000, "1000", false},
        {1000, 1000, "1000", false}, {0, 0, nullptr, false},      {0, 0, "", false},
        {0, 0, "0", false},          {0, 0, "01000", false},      {0, 0, "1000 ", false},
        {0, 0, "-1", false},         {0, 0, "4294967295", false}, {0, 0, "99999999999", false},
    };
    for (const auto& c : cases) {
        const auto caller = calling_user(c.real, c.effective, c.pkexec_uid);
        EXPECT_EQ(caller.ok(), c.starts)
            << c.real << " " << c.effective << " " << (c.pkexec_uid ? c.pkexec_uid : "(unset)");
        if (caller)
            EXPECT_EQ(*caller, 1000u);
        else
            EXPECT_FALSE(caller.problem().log.empty());
    }
}

TEST(NetguardCaller, TakesExactlyOneOfItsTwoArguments) {
    struct Case {
        std::vector<const char*> arguments;
        bool starts, consented;
    };
    const Case cases[] = {
        {{"--caller"}, true, false},
        {{"--resolver"}, true, true},
        {{}, false, false},
        {{"--caller", "--resolver"}, false, false},  // pkexec matched the first: --caller
        {{"--resolver", "--resolver"}, false, false},
        {{"--Resolver"}, false, false},
        {{"--resolver="}, false, false},
        {{""}, false, false},
    };
    for (const auto& c : cases) {
        const auto consented = resolver_consent(int(c.arguments.size()), c.arguments.data());
        EXPECT_EQ(consented.ok(), c.starts) << c.arguments.size();
        if (consented)
            EXPECT_EQ(*consented, c.consented);
        else
            EXPECT_FALSE(consented.problem().log.empty());
    }
}

TEST(NetguardGuard, RefusedRequestsApplyNothing) {
    int applied = 0;
    SystemView nowhere;
    nowhere.proc_net = "/nonexistent";
    nowhere.cgroup_root = "/nonexistent";
    nowhere.held_from_cgroup = [](unsigned long, std::string_view) { return true; };
    Guard guard(
        {1000, 101}, false,
        [&](const std::string&) {
            ++applied;
            return kvq::Result<void>();
        },
        nowhere);
    EXPECT_EQ(guard.answer("disable", false), "ok");  // nothing to remove yet
    // Nothing was enabled, so there is no cgroup checked for the caller to exempt.
    EXPECT_EQ(guard.answer("block", false), "error nothing to block: no table is in place");
    EXPECT_EQ(guard.answer("", true), "error request too long");
    EXPECT_EQ(guard.answer("flush ruleset", false), "error unknown request");
    EXPECT_EQ(guard.answer("enable redirect=1 dns=2 cgroup=c udp=block resolved=direct", false)
                  .rfind("error ", 0),
              0u);
    // Started without the administrator's consent, it never carries systemd-resolved's lookups.
    EXPECT_EQ(guard.answer("enable redirect=1 dns=2 cgroup=c udp=block resolved=carry", false),
              "error carrying systemd-resolved's lookups needs the administrator's consent");
    EXPECT_EQ(applied, 0);
}
