#include "plumbing/lock_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvq {
namespace {

constexpr int kOpenFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
constexpr int kAttempts = 5;

// Removes what is at `path` unless it is a regular file: those may be another process's lock.
// A regular file we cannot open is only given its mode back.
bool repair(const std::filesystem::path& path, std::string& problem) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    int result = 0;
    if (S_ISREG(info.st_mode))
        result = ::chmod(path.c_str(), 0600);
    else if (S_ISDIR(info.st_mode))
        result = ::rmdir(path.c_str());
    else
        result = ::unlink(path.c_str());
    if (result != 0 && errno != ENOENT) {
        problem = std::string("cannot replace ") + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool is_regular(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Whether `path` still names the file `fd` has open: a lock on a file that was replaced since
// guards nothing.
bool still_at_path(int fd, const std::filesystem::path& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int lock(int fd, LockWait wait) {
    const int operation = LOCK_EX | (wait == LockWait::DontBlock ? LOCK_NB : 0);
    int result;
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return result == 0 ? 0 : errno;
}

}  // namespace

LockResult take_file_lock(const std::filesystem::path& path, LockWait wait) {
    LockResult result;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd = ::open(path.c_str(), kOpenFlags, 0600);
        if (fd < 0 || !is_regular(fd)) {
            const int reason = errno;
            if (fd >= 0)
                ::close(fd);
            else if (reason != ELOOP && reason != EISDIR && reason != EACCES && reason != ENXIO)
                return {-1, false, path.string() + ": " + std::strerror(reason)};
            if (!repair(path, result.problem))
                return result;
            continue;
        }
        if (const int reason = lock(fd, wait); reason != 0) {
            ::close(fd);
            if (reason == EWOULDBLOCK)
                return {-1, true, {}};
            return {-1, false, path.string() + ": " + std::strerror(reason)};
        }
        if (still_at_path(fd, path)) {
            result.fd = fd;
            return result;
        }
        ::close(fd);  // replaced while we waited: lock the file that is there now
    }
    result.problem = path.string() + ": keeps being replaced";
    return result;
}

}  // namespace kvq
