// Putting a verified core into the data folder's `cores` so that no reader ever sees half a file:
// each file is written beside its place under a temporary name, the core is tried, and only then
// is each one renamed into place, the one it replaces kept as NAME.previous for one step back.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plumbing/result.hpp"

namespace kvq::cores {

struct NewFile {
    std::string name;  // a plain file name inside the folder
    std::string content;
    bool executable = false;  // mode 0700, else 0600
};

// Tries the written core at its temporary path; a problem with the reason when it does not run.
using CoreCheck = std::function<Result<void>(const std::filesystem::path& written)>;

// Nothing when a core put in `folder` (made private first when missing) would pass the lookup's
// trust check as far as folders go (core/trusted_file.hpp); else why it would not.
std::optional<std::string> untrusted_place(const std::filesystem::path& folder);

// Removes what a run killed half-way left in `folder` for `names` (its temporary files and
// links) and finishes a swap with the previous version it cut short. Only for the one who holds
// the core's fetch lock: the temporary files of a fetch under way look the same.
void tidy_leftovers(const std::filesystem::path& folder, const std::vector<std::string>& names);

// `files` hold the core last. Nothing in `folder` changes when writing, the check or keeping
// the previous files fails (the problem's log says why); the temporary files are removed on
// every path.
Result<void> install_files(const std::filesystem::path& folder, const std::vector<NewFile>& files,
                           const CoreCheck& check);

// Swaps each of `names` with its NAME.previous (names without one are left alone); `names` hold
// the core last, and the core must have a previous version.
Result<void> use_previous(const std::filesystem::path& folder,
                          const std::vector<std::string>& names);

// The name the replaced file is kept under.
inline std::string previous_name(const std::string& name) {
    return name + ".previous";
}

}  // namespace kvq::cores
