#include "system_wide/socket_factory.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace kvq::system_wide {
namespace {

// What the child answers for each request: the system's error, 0 with the socket attached.
struct Reply {
    int error = 0;
};

// The forked child of a threaded program: system calls only, until it ends.
[[noreturn]] void serve(int channel, int cgroup_procs, pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent || ::write(cgroup_procs, "0", 1) != 1)
        ::_exit(1);
    // Nothing of the program's stays open here but the channel.
    ::syscall(SYS_close_range, 0U, static_cast<unsigned>(channel) - 1, 0U);
    ::syscall(SYS_close_range, static_cast<unsigned>(channel) + 1, UINT_MAX, 0U);
    for (;;) {
        unsigned char family = 0;
        const ssize_t got = ::read(channel, &family, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            ::_exit(0);
        const int fd = ::socket(family == 6 ? AF_INET6 : AF_INET,
                                SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        Reply reply{fd < 0 ? errno : 0};
        iovec data{&reply, sizeof reply};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        if (fd >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
        }
        const bool sent = ::sendmsg(channel, &message, MSG_NOSIGNAL) == sizeof reply;
        if (fd >= 0)
            ::close(fd);
        if (!sent)
            ::_exit(0);
    }
}

}  // namespace

std::unique_ptr<SocketFactory> SocketFactory::start(const std::filesystem::path& cgroup,
                                                    std::string& error) {
    const int cgroup_procs = ::open((cgroup / "cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    if (cgroup_procs < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::strerror(errno);
        ::close(cgroup_procs);
        return nullptr;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        serve(ends[1], cgroup_procs, parent);
    const int fork_error = errno;
    ::close(ends[1]);
    ::close(cgroup_procs);
    if (pid < 0) {
        error = std::strerror(fork_error);
        ::close(ends[0]);
        return nullptr;
    }
    return std::unique_ptr<SocketFactory>(new SocketFactory(pid, ends[0]));
}

SocketFactory::~SocketFactory() {
    ::close(channel_);  // the child reads the end and exits
    ::waitpid(pid_, nullptr, 0);
}

int SocketFactory::open_tcp(int family) {
    std::lock_guard lock(mutex_);
    const unsigned char request = family == AF_INET6 ? 6 : 4;
    if (::send(channel_, &request, 1, MSG_NOSIGNAL) != 1)
        return -1;
    Reply reply;
    iovec data{&reply, sizeof reply};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(channel_, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got != sizeof reply) {
        errno = got < 0 ? errno : EPIPE;  // the child is gone
        return -1;
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (reply.error != 0 || !header || header->cmsg_type != SCM_RIGHTS) {
        errno = reply.error != 0 ? reply.error : EPROTO;
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

}  // namespace kvq::system_wide
