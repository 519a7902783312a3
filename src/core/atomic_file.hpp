// Replacing a file's content so that readers see either the old or the new text, never a mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvq {

// Writes `text` to a temporary file (mode 0600) beside `path`, flushes it to disk and renames it
// over `path`. On failure returns false, fills `error` with the system's reason and leaves `path`
// as it was.
bool replace_file(const std::filesystem::path& path, std::string_view text, std::string& error);

// Reads a whole file; false with the system's reason on failure.
bool read_file(const std::filesystem::path& path, std::string& out, std::string& error);

}  // namespace kvq
