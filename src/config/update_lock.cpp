#include "config/update_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/logger.hpp"

namespace kvq {
namespace {

std::mutex& process_mutex() {
    static std::mutex instance;
    return instance;
}

thread_local int depth_in_this_thread = 0;

// Opens the lock file and waits for its exclusive lock; -1 (logged) when that cannot be done,
// and the update goes on guarded against this process's threads only.
int lock_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        log::error("Could not lock config: " + std::string(std::strerror(errno)));
        return -1;
    }
    int result;
    while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        log::error("Could not lock config: " + std::string(std::strerror(errno)));
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool UpdateLock::held_by_this_thread() {
    return depth_in_this_thread > 0;
}

std::filesystem::path UpdateLock::lock_file_for(const std::filesystem::path& config_path) {
    return config_path.parent_path() / ".config.lock";
}

UpdateLock::UpdateLock(const std::filesystem::path& config_path) {
    if (depth_in_this_thread++ > 0)
        return;
    outermost_ = true;
    process_mutex().lock();
    if (!config_path.empty())
        lock_fd_ = lock_file(lock_file_for(config_path));
}

UpdateLock::~UpdateLock() {
    --depth_in_this_thread;
    if (!outermost_)
        return;
    if (lock_fd_ >= 0)
        ::close(lock_fd_);  // releases the advisory lock
    process_mutex().unlock();
}

}  // namespace kvq
