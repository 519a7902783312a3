// The data folder belongs to one running program at a time: a lock on a file in it, held until
// the process ends. It decides uniqueness where the session bus cannot (no bus, or runs of
// ours on different buses sharing one data folder).
#pragma once

#include <filesystem>
#include <string>

namespace kvq {

struct InstanceClaim {
    enum class Result {
        Claimed,         // this run is the one
        AlreadyRunning,  // another run of the program holds the lock
        Failed,          // the data folder or its lock cannot be used: `problem` says why
    } result = Result::Claimed;
    std::string problem;
};

// Creates the data folder if needed, checks that it is the user's own and private, and takes its
// instance lock (a lock file that is not a regular file is replaced first).
InstanceClaim claim_instance_lock(const std::filesystem::path& data_dir);

}  // namespace kvq
