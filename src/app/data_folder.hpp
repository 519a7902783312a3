// The data folder holds credentials and the settings the program restores the desktop's proxy
// from: it is used only when it belongs to the user and is closed to everyone else.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kvq {

// Why the (existing) data folder must not be used, in words for the user; nothing when it is
// fine. Call after create_private_folder had its chance to narrow the mode.
std::optional<std::string> data_folder_problem(const std::filesystem::path& data_dir);

}  // namespace kvq
