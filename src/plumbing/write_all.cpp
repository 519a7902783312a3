/*
 * Sends the text in as many pieces as the kernel takes, trying send first because write has no
 * flag to hold back SIGPIPE, and turning to write when the descriptor is no socket.
 */
#include "plumbing/write_all.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kvq {

bool write_all(int fd, std::string_view text) {
    bool socket = true;
    while (!text.empty()) {
        ssize_t count = socket ? send(fd, text.data(), text.size(), MSG_NOSIGNAL) : -1;
        if (count < 0 && errno == ENOTSOCK) {
            socket = false;
            count = write(fd, text.data(), text.size());
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        text.remove_prefix(std::size_t(count));
    }
    return true;
}

}  // namespace kvq
