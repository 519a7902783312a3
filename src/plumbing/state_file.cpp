#include "plumbing/state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kvq {
namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string size_text(std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    if (bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

StateFileRead read_state_file(const std::filesystem::path& path, std::size_t max_bytes,
                              std::string& out) {
    StateFileRead read;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
    if (file.fd < 0) {
        const int reason = errno;
        read.error.assign(reason, std::system_category());
        read.problem = reason == ENOENT  ? StateFileProblem::Missing
                       : reason == ELOOP ? StateFileProblem::NotRegular
                                         : StateFileProblem::Unreadable;
        return read;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        read.error.assign(errno, std::system_category());
        read.problem = StateFileProblem::Unreadable;
        return read;
    }
    if (!S_ISREG(info.st_mode)) {
        read.problem = StateFileProblem::NotRegular;
        return read;
    }
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        read.problem = StateFileProblem::TooLarge;
        return read;
    }
    read.stamp = stamp_of(info);
    out.clear();
    out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read.error.assign(errno, std::system_category());
            read.problem = StateFileProblem::Unreadable;
            return read;
        }
        if (n == 0)
            return read;
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) {  // grew while being read
            read.problem = StateFileProblem::TooLarge;
            return read;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string describe(const StateFileRead& read, std::size_t max_bytes) {
    switch (read.problem) {
        case StateFileProblem::NotRegular:
            return "not a regular file";
        case StateFileProblem::TooLarge:
            return "larger than " + size_text(max_bytes);
        case StateFileProblem::None:
            return "read";
        default:
            return read.error.message();
    }
}

}  // namespace kvq
