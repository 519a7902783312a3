// Lists of folders in one variable, separated by colons (PATH, XDG_CONFIG_DIRS).
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace kvq {

// The absolute entries of `list`, in order; empty and relative entries are skipped.
std::vector<std::filesystem::path> absolute_folders(std::string_view list);

}  // namespace kvq
