#include "traffic/socket_bytes.hpp"

#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "plumbing/tcp_diag.hpp"

namespace kvq::traffic {
namespace {

constexpr int kReceiveBuffer = 1 << 20;  // capped by net.core.rmem_max for an ordinary user

Problem<> system_problem(const char* what) {
    return fail({}, std::string(what) + ": " + std::strerror(errno));
}

// Adds `socket` to `found` when it is on one of `ports` and has counters.
void keep_if_ours(const tcp_diag::TcpSocket& socket, std::span<const int> ports,
                  std::vector<SocketBytes>& found) {
    if (socket.has_counters &&
        std::find(ports.begin(), ports.end(), socket.local_port) != ports.end())
        found.push_back({socket.cookie, socket.received, socket.acked});
}

// A classic BPF program that passes only messages of sockets on one of `ports`.
std::vector<sock_filter> port_filter(const std::vector<int>& ports) {
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, tcp_diag::local_port_offset())};
    const auto count = std::uint8_t(ports.size());
    for (std::uint8_t i = 0; i < count; ++i) {
        // Equal: jump past the remaining comparisons and the refusal, to the acceptance.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(ports[i]),
                                   std::uint8_t(count - i), 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, 0xffff));
    return program;
}

}  // namespace

Result<std::vector<SocketBytes>> open_sockets(std::span<const int> ports) {
    std::vector<SocketBytes> found;
    auto listed = tcp_diag::each_socket(tcp_diag::kAllButListening, true, [&](const auto& socket) {
        keep_if_ours(socket, ports, found);
    });
    if (!listed)
        return listed.problem();
    return found;
}

Result<ClosedSockets> ClosedSockets::listen(std::vector<int> ports) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return system_problem("could not open a socket to the kernel's socket news");
    ClosedSockets closed(fd, std::move(ports));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    std::vector<sock_filter> program = port_filter(closed.ports_);
    const sock_fprog filter{std::uint16_t(program.size()), program.data()};
    if (::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) != 0)
        return system_problem("could not filter the kernel's socket news");
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups =
        (1u << (SKNLGRP_INET_TCP_DESTROY - 1)) | (1u << (SKNLGRP_INET6_TCP_DESTROY - 1));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0)
        return system_problem("could not listen to the kernel's news of closed sockets");
    return closed;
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
    std::array<char, 8 * 1024> buffer;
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
        tcp_diag::read_messages(
            std::string_view(buffer.data(), std::size_t(got)),
            [&](const auto& socket) { keep_if_ours(socket, ports_, taken.sockets); });
    }
    return taken;
}

}  // namespace kvq::traffic
