// The data folder belongs to one running program at a time: a lock on a file in it, held until
// the process ends. It decides uniqueness where the session bus cannot (no bus, or runs of
// ours on different buses sharing one data folder).
#pragma once

#include <filesystem>

namespace kvq {

// Creates the data folder if needed and takes its instance lock; false when another run of the
// program holds it (or the lock cannot be opened, which is logged to standard error).
bool claim_instance_lock(const std::filesystem::path& data_dir);

}  // namespace kvq
