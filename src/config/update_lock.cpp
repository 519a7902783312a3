/*
 * Nests a per-thread depth count, a process-wide mutex and a file lock. Only a thread's outermost
 * UpdateLock takes and releases the last two; inner ones copy its result, so locks must end in
 * reverse order on the thread that made them.
 */
#include "config/update_lock.hpp"

#include <unistd.h>

#include <mutex>

#include "plumbing/lock_file.hpp"
#include "plumbing/logger.hpp"

namespace kvq {
namespace {

std::mutex& process_mutex() {
    static std::mutex instance;
    return instance;
}

thread_local int depth_in_this_thread = 0;
// Whether the outermost lock of this thread took the file lock: the nested ones share its fate.
thread_local bool outermost_locked = true;

}  // namespace

bool UpdateLock::held_by_this_thread() {
    return depth_in_this_thread > 0 && outermost_locked;
}

std::filesystem::path UpdateLock::lock_file_for(const std::filesystem::path& config_path) {
    return config_path.parent_path() / ".config.lock";
}

UpdateLock::UpdateLock(const std::filesystem::path& config_path) {
    if (depth_in_this_thread++ > 0) {
        locked_ = outermost_locked;
        return;
    }
    outermost_ = true;
    // Locking a std::mutex twice in one thread is undefined, hence the depth test above.
    process_mutex().lock();
    // Without a path there is no file to lock: the mutex alone guards, and locked() stays true.
    if (config_path.empty())
        return;
    const LockResult result = take_file_lock(lock_file_for(config_path), LockWait::Block);
    lock_fd_ = result.fd;
    locked_ = outermost_locked = lock_fd_ >= 0;
    if (!locked_)
        log::error("ERROR: Could not lock config: " + result.problem);
}

UpdateLock::~UpdateLock() {
    --depth_in_this_thread;
    if (!outermost_)
        return;
    if (lock_fd_ >= 0)
        ::close(lock_fd_);  // releases the advisory lock
    // A failed lock must not mark this thread's next one as failed.
    outermost_locked = true;
    process_mutex().unlock();
}

}  // namespace kvq
