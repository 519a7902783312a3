// Keeping a file the program could not use instead of writing over it: it is renamed beside
// itself with the time in its name.
#pragma once

#include <filesystem>
#include <string>

#include "plumbing/result.hpp"

namespace kvq {

// Renames `path` to "<name>.broken-YYYY-MM-DD_HH-MM-SS" (local time) beside it, with "-2", "-3"...
// appended when that name is taken, and makes it private (0600, a folder 0700). Returns the new
// path, or a problem with the system's reason in its log, the file left where it was. When the
// move worked but the mode could not be narrowed, the path comes with a warning saying so.
struct AsideFile {
    std::filesystem::path path;
    std::string warning;  // empty when the file was made private
};
Result<AsideFile> move_aside(const std::filesystem::path& path);

}  // namespace kvq
