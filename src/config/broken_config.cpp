#include "config/broken_config.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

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

struct MovedAside {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
};

MovedAside& moved_aside() {
    static MovedAside instance;
    return instance;
}

}  // namespace

std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                                std::string& error) {
    const std::string base = path.string() + ".broken-" + local_time_suffix();
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::filesystem::path target =
            attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (rename_no_replace(path, target)) {
            // Not through a link: only the moved file itself is narrowed.
            ::fchmodat(AT_FDCWD, target.c_str(), 0600, AT_SYMLINK_NOFOLLOW);
            return target;
        }
        if (errno != EEXIST)
            break;
    }
    error = std::strerror(errno);
    return std::nullopt;
}

void note_moved_aside(const std::filesystem::path& moved) {
    MovedAside& m = moved_aside();
    std::lock_guard lock(m.mutex);
    m.path = moved;
}

std::optional<std::filesystem::path> take_moved_aside() {
    MovedAside& m = moved_aside();
    std::lock_guard lock(m.mutex);
    return std::exchange(m.path, std::nullopt);
}

}  // namespace kvq
