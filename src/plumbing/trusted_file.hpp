// Whether a program file may be run with the user's secrets: only one that no other user (and no
// group) can have put there, changed or swapped for another.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kvq {

// Nothing when `file`, followed through links, belongs to the user or root and only its owner
// can write it, and every folder above it up to the root belongs to the user or root and is
// closed to writes by group and others. A folder with the sticky bit (/tmp) may be open: no one
// else can rename or remove what the user or root owns in it. Otherwise why not, in words for the
// user.
std::optional<std::string> untrusted_reason(const std::filesystem::path& file);

// Nothing when the files put in `folder` would pass untrusted_reason as far as folders go: the
// folder, followed through links, and every folder above it are as described there. Otherwise
// why not, naming the folder at fault.
std::optional<std::string> untrusted_folder_reason(const std::filesystem::path& folder);

}  // namespace kvq
