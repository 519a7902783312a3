// A config.json that cannot be used is never written over: it is moved aside in its folder, and
// the program remembers where, so the window can tell the user once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kvq {

// Renames `path` to "<name>.broken-YYYY-MM-DD_HH-MM-SS" (local time) beside it, with "-2", "-3"...
// appended when that name is taken, and makes it private (0600). Returns the new path, or
// nothing with the system's reason in `error`, the file left where it was.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                                std::string& error);

// Remembers the latest moved-aside file until it is taken.
void note_moved_aside(const std::filesystem::path& moved);
std::optional<std::filesystem::path> take_moved_aside();

}  // namespace kvq
