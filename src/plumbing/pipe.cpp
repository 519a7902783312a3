#include "plumbing/pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kvq {
namespace {

void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Moves `fd` above 2 when it is a standard stream number; returns 0 or the errno value.
int above_standard_streams(int& fd) {
    if (fd > STDERR_FILENO)
        return 0;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0)
        return errno;
    ::close(fd);
    fd = moved;
    return 0;
}

}  // namespace

Pipe::~Pipe() {
    close_read();
    close_write();
}

int Pipe::open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    read_end_ = fds[0];
    write_end_ = fds[1];
    if (int code = above_standard_streams(read_end_))
        return code;
    return above_standard_streams(write_end_);
}

void Pipe::close_read() {
    close_fd(read_end_);
}
void Pipe::close_write() {
    close_fd(write_end_);
}

int Pipe::release_read() {
    const int fd = read_end_;
    read_end_ = -1;
    return fd;
}

int Pipe::release_write() {
    const int fd = write_end_;
    write_end_ = -1;
    return fd;
}

}  // namespace kvq
