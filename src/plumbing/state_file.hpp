// Reading a small file the program keeps its state in (config.json, saved-proxy.json): only a
// regular file of bounded size is read, so a link to a device, a FIFO or a huge file can neither
// block the program nor fill its memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "plumbing/file_stamp.hpp"

namespace kvq {

enum class StateFileProblem {
    None,
    Missing,     // nothing at the path
    Unreadable,  // there, but cannot be opened or read now (`error` says why)
    NotRegular,  // a symbolic link, folder, FIFO, device or socket
    TooLarge,    // more than the cap
};

struct StateFileRead {
    StateFileProblem problem = StateFileProblem::None;
    std::error_code error;  // the system's reason for Missing and Unreadable
    FileStamp stamp;        // of the file read, when read
};

// Reads the regular file at `path` (never through a link) into `out` when it holds at most
// `max_bytes`.
StateFileRead read_state_file(const std::filesystem::path& path, std::size_t max_bytes,
                              std::string& out);

// Words for the log: "not a regular file", "larger than 8 MiB", or the system's reason.
std::string describe(const StateFileRead& read, std::size_t max_bytes);

}  // namespace kvq
