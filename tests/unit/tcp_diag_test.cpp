// Reading the kernel's sock_diag messages: the socket's port, inode, cookie and counters, an
// attribute walk past others, a tcp_info too short to hold the counters, and messages of other
// kinds skipped.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "plumbing/tcp_diag.hpp"

namespace {

// Pads the whole string to a 4-byte boundary after the copy, so the next piece starts where
// netlink expects it. This works because the string itself begins a message or a message body, so
// its size is also the offset being aligned.
void append(std::string& to, const void* data, std::size_t size) {
    to.append(static_cast<const char*>(data), size);
    to.resize(NLMSG_ALIGN(to.size()), '\0');
}

void append_attribute(std::string& to, unsigned short type, const std::string& payload) {
    // The length counts the header and the payload but not the padding: a 16-byte payload gives 4
    // + 16 = 20.
    const nlattr attribute{static_cast<unsigned short>(NLA_HDRLEN + payload.size()), type};
    append(to, &attribute, sizeof attribute);  // NLA_HDRLEN bytes
    append(to, payload.data(), payload.size());
}

// One SOCK_DIAG_BY_FAMILY message: port 61001, inode 77, then the attributes.
std::string socket_message(const std::string& attributes,
                           std::uint16_t type = SOCK_DIAG_BY_FAMILY) {
    inet_diag_msg diag{};
    diag.idiag_family = AF_INET;
    diag.idiag_state = 1;
    // Ports and addresses are in network byte order here, so the reader has to convert the port to
    // get 61001 back.
    diag.id.idiag_sport = htons(61001);
    diag.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    // The cookie comes as two 32-bit halves, low half first: 0x5 << 32 | 0x11223344 makes the
    // 0x511223344 expected below.
    diag.id.idiag_cookie[0] = 0x11223344;
    diag.id.idiag_cookie[1] = 0x5;
    diag.idiag_inode = 77;
    std::string body;
    append(body, &diag, sizeof diag);
    body += attributes;
    nlmsghdr header{};
    // Set once the body is complete, as the length covers both header and body and is what leads a
    // reader to the next message.
    header.nlmsg_len = std::uint32_t(NLMSG_HDRLEN + body.size());
    header.nlmsg_type = type;
    std::string message;
    append(message, &header, sizeof header);
    return message + body;
}

// `length` cuts the struct short and must not exceed sizeof(tcp_info), or the copy would read past
// `info`.
std::string info_with(std::uint64_t received, std::uint64_t acked, std::size_t length) {
    tcp_info info{};
    info.tcpi_bytes_received = received;
    info.tcpi_bytes_acked = acked;
    return std::string(reinterpret_cast<const char*>(&info), length);
}

}  // namespace

TEST(TcpDiag, ReadsEachSocketsPortInodeCookieAndCountersPastOtherAttributes) {
    std::string full;
    append_attribute(full, INET_DIAG_MEMINFO, std::string(16, 'm'));
    append_attribute(full, INET_DIAG_INFO, info_with(500, 9000, sizeof(tcp_info)));
    std::string too_short;
    // Cutting at the offset of tcpi_bytes_received leaves that counter out entirely, so the 1 and
    // 2 given here must not be reported as counters.
    append_attribute(too_short, INET_DIAG_INFO,
                     info_with(1, 2, offsetof(tcp_info, tcpi_bytes_received)));
    // The third message has the same body as the first and differs in its type alone, so a reader
    // that ignored the type would report three sockets.
    const std::string messages =
        socket_message(full) + socket_message(too_short) + socket_message(full, NLMSG_DONE);

    std::vector<kvq::tcp_diag::TcpSocket> seen;
    kvq::tcp_diag::read_messages(messages, [&](const auto& socket) { seen.push_back(socket); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].local_port, 61001);
    EXPECT_EQ(seen[0].inode, 77u);
    EXPECT_EQ(seen[0].cookie, 0x511223344u);
    EXPECT_EQ(seen[0].local_address[0], 127);
    EXPECT_TRUE(seen[0].has_counters);
    EXPECT_EQ(seen[0].received, 500u);
    EXPECT_EQ(seen[0].acked, 9000u);
    EXPECT_FALSE(seen[1].has_counters);  // an older kernel's tcp_info without them
}
