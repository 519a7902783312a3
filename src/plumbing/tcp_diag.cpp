#include "plumbing/tcp_diag.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace kvq::tcp_diag {
namespace {

Problem<> system_problem(const char* what) {
    return fail({}, std::string(what) + ": " + std::strerror(errno));
}

// The socket's counters, when `attribute` is its tcp_info (older kernels send a shorter one).
void read_counters(const nlattr* attribute, TcpSocket& socket) {
    const std::size_t length = attribute->nla_len - NLA_HDRLEN;
    constexpr std::size_t needed = offsetof(tcp_info, tcpi_bytes_received) + sizeof(std::uint64_t);
    if (length < needed)
        return;
    tcp_info info{};
    std::memcpy(&info, reinterpret_cast<const char*>(attribute) + NLA_HDRLEN,
                std::min(length, sizeof info));
    socket.has_counters = true;
    socket.received = info.tcpi_bytes_received;
    socket.acked = info.tcpi_bytes_acked;
}

void read_attributes(const nlmsghdr* message, const inet_diag_msg* diag, TcpSocket& socket) {
    int left = int(message->nlmsg_len) - int(NLMSG_LENGTH(sizeof(inet_diag_msg)));
    auto* attribute = reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(diag) +
                                                      NLMSG_ALIGN(sizeof(inet_diag_msg)));
    while (left >= int(NLA_HDRLEN) && attribute->nla_len >= NLA_HDRLEN &&
           int(attribute->nla_len) <= left) {
        if (attribute->nla_type == INET_DIAG_INFO)
            read_counters(attribute, socket);
        const int step = NLA_ALIGN(attribute->nla_len);
        left -= step;
        attribute =
            reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(attribute) + step);
    }
}

bool read_socket(const nlmsghdr* message, TcpSocket& socket) {
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false;
    const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
    socket.family = diag->idiag_family;
    std::memcpy(socket.local_address.data(), diag->id.idiag_src, socket.local_address.size());
    socket.local_port = ntohs(diag->id.idiag_sport);
    socket.state = diag->idiag_state;
    socket.inode = diag->idiag_inode;
    socket.cookie = diag->id.idiag_cookie[0] | (std::uint64_t(diag->id.idiag_cookie[1]) << 32);
    read_attributes(message, diag, socket);
    return true;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

Result<void> ask(int fd, std::uint8_t family, std::uint32_t states, bool with_counters) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_ext = with_counters ? 1 << (INET_DIAG_INFO - 1) : 0;
    message.request.idiag_states = states;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return system_problem("could not ask the kernel for its sockets");
    return {};
}

// Reads the answers to a dump until its end.
Result<void> read_answers(int fd, const Visit& visit) {
    std::vector<char> buffer(32 * 1024);  // new's alignment suits netlink headers
    while (true) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return system_problem("could not read the kernel's sockets");
        int left = int(got);
        for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data());
             NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE)
                return {};
            if (message->nlmsg_type == NLMSG_ERROR)
                return fail({}, "the kernel refused to list its sockets");
            if (TcpSocket socket; read_socket(message, socket))
                visit(socket);
        }
    }
}

}  // namespace

Result<void> each_socket(std::uint32_t states, bool with_counters, const Visit& visit) {
    Descriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0)
        return system_problem("could not open a socket to the kernel's socket list");
    for (const std::uint8_t family : {std::uint8_t(AF_INET), std::uint8_t(AF_INET6)}) {
        auto read = ask(fd.get(), family, states, with_counters);
        if (read)
            read = read_answers(fd.get(), visit);
        // A kernel without IPv6 has no such sockets to list.
        if (!read && family == AF_INET)
            return read.problem();
    }
    return {};
}

void read_messages(std::string_view messages, const Visit& visit) {
    const std::vector<char> aligned(messages.begin(), messages.end());
    int left = int(aligned.size());
    for (auto* message = reinterpret_cast<const nlmsghdr*>(aligned.data()); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
        if (TcpSocket socket; read_socket(message, socket))
            visit(socket);
    }
}

std::uint32_t local_port_offset() {
    return NLMSG_HDRLEN + offsetof(inet_diag_msg, id.idiag_sport);
}

}  // namespace kvq::tcp_diag
