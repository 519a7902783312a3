// Makes each configuration update (read, change, write) exclusive: against the other threads of
// this process through a mutex, and against other processes (the program beside kvq-invoke)
// through an advisory lock on a file beside config.json.
#pragma once

#include <filesystem>
#include <string>

namespace kvq {

class UpdateLock {
  public:
    // Waits for the lock that guards `config_path`. A thread that holds it already holds it on:
    // code running inside an update may read, repair or write the file. A lock file that is not
    // a regular file is replaced by one; when the lock still cannot be taken, locked() is false
    // (logged) and the caller must change nothing.
    explicit UpdateLock(const std::filesystem::path& config_path);
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

    bool locked() const { return locked_; }

    static bool held_by_this_thread();

    // The file whose lock guards `config_path`.
    static std::filesystem::path lock_file_for(const std::filesystem::path& config_path);

  private:
    bool outermost_ = false;
    int lock_fd_ = -1;
    bool locked_ = true;
};

}  // namespace kvq
