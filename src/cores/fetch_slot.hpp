// One fetch or swap of a core at a time: within this process (where a fetch under way can also
// be cancelled) and across processes (a second program or kvq-invoke on the same data folder),
// through a lock file in the data folder, `.NAME-fetch.lock`.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace kvq::cores {

class FetchSlot {
  public:
    // Tries to take `name`'s slot, never waiting for it; `cores_dir` is the data folder's `cores`.
    FetchSlot(std::string name, const std::filesystem::path& cores_dir);
    ~FetchSlot();
    FetchSlot(const FetchSlot&) = delete;
    FetchSlot& operator=(const FetchSlot&) = delete;

    bool taken() const { return lock_fd_ >= 0; }
    // Whether cancel_slot was called for this one since it was taken.
    bool cancelled() const { return cancelled_ && *cancelled_; }
    // Why it was not taken: another process holds it, the lock file cannot be used (the
    // problem), or else this process holds it.
    bool held_elsewhere() const { return elsewhere_; }
    const std::string& lock_problem() const { return lock_problem_; }

  private:
    std::string name_;
    std::shared_ptr<std::atomic<bool>> cancelled_;  // held in this process, when set
    int lock_fd_ = -1;
    bool elsewhere_ = false;  // another process holds the lock
    std::string lock_problem_;
};

// Asks the holder of `name`'s slot in this process to stop; false when no one holds it.
bool cancel_slot(const std::string& name);

}  // namespace kvq::cores
