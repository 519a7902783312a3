/*
 * Has a forked child make TCP sockets and pass them back over a socket pair. SocketFactory::start
 * launches the child with one end of the pair as its sole descriptor; open_tcp sends one byte, 4
 * or 6, and serve answers it with a Reply message that carries either the socket or an errno.
 * Requests and replies have no number, so they pair up by order alone, which the mutex keeps. The
 * child serves until the channel fails or closes.
 */
#include "system_wide/socket_factory.hpp"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plumbing/launch.hpp"

namespace kvq::system_wide {
namespace {

// What the child answers for each request: the system's error, 0 with the socket attached.
struct Reply {
    int error = 0;
};

// The child's end of the socket pair, the only descriptor it has.
constexpr int kChannel = 3;

// The forked child of a threaded program: system calls only, until it ends.
int serve() {
    for (;;) {
        unsigned char family = 0;
        const ssize_t got = ::read(kChannel, &family, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the other end was closed, which is how the destructor ends this loop.
        if (got <= 0)
            return 0;
        const int fd = ::socket(family == 6 ? AF_INET6 : AF_INET,
                                SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // errno is read right after socket, before another call can change it.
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
        const bool sent = ::sendmsg(kChannel, &message, MSG_NOSIGNAL) == sizeof reply;
        // The sent message holds its own reference to the socket, so this closes just the child's
        // descriptor, which would otherwise pile up with each request.
        if (fd >= 0)
            ::close(fd);
        if (!sent)
            return 0;
    }
}

}  // namespace

Result<std::unique_ptr<SocketFactory>> SocketFactory::start(const std::filesystem::path& cgroup) {
    int ends[2];
    // SOCK_SEQPACKET keeps message bounds, so one recvmsg takes one whole reply, and a vanished
    // peer shows as a read of 0.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return fail({}, std::strerror(errno));
    launch::Options options;
    options.run_instead = serve;
    // Nothing of the program's stays open there but the channel.
    options.descriptors = {{kChannel, ends[1]}};
    options.close_standard_streams = true;
    options.die_with_launching_thread = true;
    options.cgroup = cgroup;
    const launch::Launched child = launch::launch(options);
    ::close(ends[1]);
    if (!child) {
        ::close(ends[0]);
        return fail({}, std::strerror(child.error));
    }
    return std::unique_ptr<SocketFactory>(new SocketFactory(child.pid, ends[0]));
}

SocketFactory::~SocketFactory() {
    ::close(channel_);  // the child reads the end and exits
    ::waitpid(pid_, nullptr, 0);
}

int SocketFactory::open_tcp(int family) {
    // Held until the reply is in, or two threads could take each other's sockets.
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
        // Close-on-exec belongs to a descriptor and does not travel with it, so it is asked for
        // again here; non-blocking belongs to the open socket and does travel.
        got = ::recvmsg(channel_, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got != sizeof reply) {
        errno = got < 0 ? errno : EPIPE;  // the child is gone
        return -1;
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    // A reply with error 0 can still lack its descriptor, for instance when this process is at its
    // limit of open files; that becomes EPROTO.
    if (reply.error != 0 || !header || header->cmsg_type != SCM_RIGHTS) {
        errno = reply.error != 0 ? reply.error : EPROTO;
        return -1;
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

}  // namespace kvq::system_wide
