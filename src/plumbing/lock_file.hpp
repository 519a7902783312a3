// Files whose only purpose is an advisory lock (flock) shared between processes. A lock only
// works when everyone locks the same regular file, so whatever else sits at the path (a symbolic
// link, a folder, a FIFO, a file the user cannot open) is replaced by a new empty file first.
#pragma once

#include <filesystem>
#include <string>

namespace kvq {

enum class LockWait { Block, DontBlock };

struct LockResult {
    int fd = -1;          // the locked file, held until it is closed; -1 when not locked
    bool busy = false;    // DontBlock only: another process holds the lock
    std::string problem;  // why it could not be locked (not set when busy)
};

// Opens (creating or repairing) the lock file at `path` and takes its exclusive lock.
LockResult take_file_lock(const std::filesystem::path& path, LockWait wait);

}  // namespace kvq
