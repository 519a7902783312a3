// Keeping a file the program could not use instead of writing over it: it is renamed beside
// itself with the time in its name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kvq {

// Renames `path` to "<name>.broken-YYYY-MM-DD_HH-MM-SS" (local time) beside it, with "-2", "-3"...
// appended when that name is taken, and makes it private (0600, a folder 0700). Returns the new
// path, or nothing with the system's reason in `error`, the file left where it was. When the
// move worked but the mode could not be narrowed, the path is returned and `error` says so.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                                std::string& error);

}  // namespace kvq
