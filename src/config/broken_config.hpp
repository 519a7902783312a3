// A config.json that cannot be used is never written over: it is moved aside in its folder, and
// the program remembers where, so the window can tell the user once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "plumbing/move_aside.hpp"

namespace kvq {

// Remembers the latest moved-aside file until it is taken.
void note_moved_aside(const std::filesystem::path& moved);
std::optional<std::filesystem::path> take_moved_aside();

}  // namespace kvq
