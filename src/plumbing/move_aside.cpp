#include "plumbing/move_aside.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace kvq {
namespace {

constexpr int kMaxNameAttempts = 100;

std::string local_time_suffix() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

// Renames without replacing whatever holds the new name: EEXIST when something does.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a new link fails the same way on a taken name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

// Takes group and other permissions away from what was moved, never through a link (a link's
// own mode means nothing). An empty text when that worked or was not needed, else the reason.
std::string make_private(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    if (S_ISLNK(info.st_mode) || (info.st_mode & 077) == 0)
        return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int mode = S_ISDIR(info.st_mode) ? 0700 : 0600;
    const bool narrowed = fd >= 0 && ::fchmod(fd, mode) == 0;
    const int reason = errno;
    if (fd >= 0)
        ::close(fd);
    return narrowed ? std::string() : std::strerror(reason);
}

}  // namespace

Result<AsideFile> move_aside(const std::filesystem::path& path) {
    const std::string base = path.string() + ".broken-" + local_time_suffix();
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::filesystem::path target =
            attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (rename_no_replace(path, target)) {
            // It may hold credentials and stays around: others must not read it. The move is
            // kept either way (the file was just as open at its old name), but the caller says so.
            AsideFile moved{target, {}};
            if (const std::string reason = make_private(target); !reason.empty())
                moved.warning = "Could not make " + target.string() + " private: " + reason;
            return moved;
        }
        if (errno != EEXIST)
            break;
    }
    return fail({}, std::strerror(errno));
}

}  // namespace kvq
