/*
 * Claims a core's name in two steps: an entry in a process-wide map, then a lock file that other
 * processes meet too. The entry's flag is shared with the slot, so a cancel only sets it and the
 * holder must look at it to stop. The destructor undoes both steps.
 */
#include "cores/fetch_slot.hpp"

#include <unistd.h>

#include <map>
#include <mutex>

#include "plumbing/lock_file.hpp"

namespace kvq::cores {
namespace {

// The slots held in this process, one per core, and their cancel flags.
class Fetches {
  public:
    static Fetches& shared() {
        static Fetches fetches;
        return fetches;
    }
    std::shared_ptr<std::atomic<bool>> begin(const std::string& name) {
        std::lock_guard lock(mutex_);
        if (running_.count(name))
            return nullptr;
        return running_[name] = std::make_shared<std::atomic<bool>>(false);
    }
    void end(const std::string& name) {
        std::lock_guard lock(mutex_);
        running_.erase(name);
    }
    bool cancel(const std::string& name) {
        std::lock_guard lock(mutex_);
        const auto it = running_.find(name);
        if (it == running_.end())
            return false;
        *it->second = true;
        return true;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> running_;
};

}  // namespace

FetchSlot::FetchSlot(std::string name, const std::filesystem::path& cores_dir)
    : name_(std::move(name)), cancelled_(Fetches::shared().begin(name_)) {
    // A null flag means another slot in this process has the name, so the lock file is left alone.
    if (!cancelled_)
        return;
    LockResult lock = take_file_lock(cores_dir.parent_path() / ("." + name_ + "-fetch.lock"),
                                     LockWait::DontBlock);
    lock_fd_ = lock.fd;
    elsewhere_ = lock.busy;
    lock_problem_ = std::move(lock.problem);
}

FetchSlot::~FetchSlot() {
    // Unlocks before the entry goes, or a new slot in this process could find the file still
    // locked.
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
    if (cancelled_)
        Fetches::shared().end(name_);
}

bool cancel_slot(const std::string& name) {
    return Fetches::shared().cancel(name);
}

}  // namespace kvq::cores
