// Subscription import: getting the list (HTTPS fetch or a manual base64 text), decoding it and
// importing every share link in it plus the user's manual links.
#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

namespace kvq::xray {

// The controller's add_sub: imports the subscription text `sub` into `servers_dir` and
// config.json. Call with the XRAY lock held; `data_dir_lock` (the data folder's) is taken while
// the servers folder is created. False on a failed fetch, a body that is not canonical base64 of
// UTF-8 text, or a manual link that is not a string.
bool add_sub(const std::filesystem::path& servers_dir, std::mutex& data_dir_lock,
             std::string_view sub);

// Splits at every line feed, keeping empty pieces (a trailing line feed gives an empty last one).
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace kvq::xray
