#include "traffic/socket_bytes.hpp"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace kvq::traffic {
namespace {

constexpr std::uint32_t kAllButListening = 0xfff & ~(1u << 10);  // TCP_LISTEN is state 10
constexpr int kReceiveBuffer = 1 << 20;  // capped by net.core.rmem_max for an ordinary user

Problem<> system_problem(const char* what) {
    return fail({}, std::string(what) + ": " + std::strerror(errno));
}

// The socket's counters, when `attribute` is its tcp_info (older kernels send a shorter one).
bool read_counters(const nlattr* attribute, SocketBytes& bytes) {
    const std::size_t length = attribute->nla_len - NLA_HDRLEN;
    constexpr std::size_t needed = offsetof(tcp_info, tcpi_bytes_received) + sizeof(std::uint64_t);
    if (length < needed)
        return false;
    tcp_info info{};
    std::memcpy(&info, reinterpret_cast<const char*>(attribute) + NLA_HDRLEN,
                std::min(length, sizeof info));
    bytes.received = info.tcpi_bytes_received;
    bytes.acked = info.tcpi_bytes_acked;
    return true;
}

bool on_port(const inet_diag_msg& socket, std::span<const int> ports) {
    const int local = ntohs(socket.id.idiag_sport);
    return std::find(ports.begin(), ports.end(), local) != ports.end();
}

// One SOCK_DIAG_BY_FAMILY message's socket, when it is on one of `ports` and has counters.
bool read_socket(const nlmsghdr* message, std::span<const int> ports, SocketBytes& bytes) {
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return false;
    const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
    if (!on_port(*socket, ports))
        return false;
    bytes.cookie = socket->id.idiag_cookie[0] | (std::uint64_t(socket->id.idiag_cookie[1]) << 32);
    int left = int(message->nlmsg_len) - int(NLMSG_LENGTH(sizeof(inet_diag_msg)));
    auto* attribute = reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(socket) +
                                                      NLMSG_ALIGN(sizeof(inet_diag_msg)));
    while (left >= int(NLA_HDRLEN) && attribute->nla_len >= NLA_HDRLEN &&
           int(attribute->nla_len) <= left) {
        if (attribute->nla_type == INET_DIAG_INFO)
            return read_counters(attribute, bytes);
        const int step = NLA_ALIGN(attribute->nla_len);
        left -= step;
        attribute =
            reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(attribute) + step);
    }
    return false;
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
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

int diag_socket(int flags) {
    return ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | flags, NETLINK_SOCK_DIAG);
}

Result<void> ask_for_dump(int fd, std::uint8_t family) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
    message.request.idiag_states = kAllButListening;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return system_problem("could not ask the kernel for its sockets");
    return {};
}

// Reads the answers to a dump until its end, adding the sockets on `ports` to `found`.
Result<void> read_dump(int fd, std::span<const int> ports, std::vector<SocketBytes>& found) {
    alignas(nlmsghdr) std::array<char, 32 * 1024> buffer;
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
            if (SocketBytes bytes; read_socket(message, ports, bytes))
                found.push_back(bytes);
        }
    }
}

// A classic BPF program that passes only messages of sockets on one of `ports`: the local port
// stands 20 bytes in (the netlink header, then inet_diag_msg's family, state, timer, retrans).
std::vector<sock_filter> port_filter(const std::vector<int>& ports) {
    constexpr std::uint32_t kPortOffset = NLMSG_HDRLEN + offsetof(inet_diag_msg, id.idiag_sport);
    std::vector<sock_filter> program{BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kPortOffset)};
    const auto count = std::uint8_t(ports.size());
    for (std::uint8_t i = 0; i < count; ++i) {
        // Equal: jump to the accepting return after the remaining comparisons and the refusal.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(ports[i]),
                                   std::uint8_t(count - i), 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, 0xffff));
    return program;
}

}  // namespace

std::vector<SocketBytes> read_socket_messages(std::string_view messages,
                                              std::span<const int> ports) {
    std::vector<SocketBytes> found;
    const std::vector<char> aligned(messages.begin(), messages.end());  // new's alignment
    int left = int(aligned.size());
    for (auto* message = reinterpret_cast<const nlmsghdr*>(aligned.data()); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY)
            continue;
        if (SocketBytes bytes; read_socket(message, ports, bytes))
            found.push_back(bytes);
    }
    return found;
}

Result<std::vector<SocketBytes>> open_sockets(std::span<const int> ports) {
    Descriptor fd(diag_socket(0));
    if (fd.get() < 0)
        return system_problem("could not open a socket to the kernel's socket list");
    std::vector<SocketBytes> found;
    for (const std::uint8_t family : {std::uint8_t(AF_INET), std::uint8_t(AF_INET6)}) {
        auto read = ask_for_dump(fd.get(), family);
        if (read)
            read = read_dump(fd.get(), ports, found);
        // A kernel without IPv6 has no such sockets to count.
        if (!read && family == AF_INET)
            return read.problem();
    }
    return found;
}

Result<ClosedSockets> ClosedSockets::listen(std::vector<int> ports) {
    Descriptor fd(diag_socket(SOCK_NONBLOCK));
    if (fd.get() < 0)
        return system_problem("could not open a socket to the kernel's socket news");
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    std::vector<sock_filter> program = port_filter(ports);
    const sock_fprog filter{std::uint16_t(program.size()), program.data()};
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) != 0)
        return system_problem("could not filter the kernel's socket news");
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups =
        (1u << (SKNLGRP_INET_TCP_DESTROY - 1)) | (1u << (SKNLGRP_INET6_TCP_DESTROY - 1));
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0)
        return system_problem("could not listen to the kernel's news of closed sockets");
    return ClosedSockets(fd.release(), std::move(ports));
}

ClosedSockets::ClosedSockets(ClosedSockets&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), ports_(std::move(other.ports_)) {}

ClosedSockets& ClosedSockets::operator=(ClosedSockets&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        ports_ = std::move(other.ports_);
    }
    return *this;
}

ClosedSockets::~ClosedSockets() {
    if (fd_ >= 0)
        ::close(fd_);
}

ClosedSockets::Taken ClosedSockets::take() {
    Taken taken;
    alignas(nlmsghdr) std::array<char, 8 * 1024> buffer;
    while (fd_ >= 0) {
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == ENOBUFS) {
            taken.overflowed = true;
            continue;
        }
        if (got <= 0)
            break;  // EAGAIN: nothing more for now
        auto more = read_socket_messages(std::string_view(buffer.data(), std::size_t(got)), ports_);
        taken.sockets.insert(taken.sockets.end(), more.begin(), more.end());
    }
    return taken;
}

}  // namespace kvq::traffic
