// Reading saved-proxy.json, the user's own proxy settings kept while ours are in place. What is
// put back from it must be something the user could have had, so a copy that cannot be trusted
// is moved aside (with a log line) and counts as no copy at all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "system_proxy/saved_proxy.hpp"

namespace kvq::system_proxy {

inline constexpr std::size_t kMaxSavedProxyBytes = 1024 * 1024;

// The saved copy; nothing when there is none, or when it is not a regular file of at most
// kMaxSavedProxyBytes, not a saved copy of texts, or points some entry at our own ports: such a
// file is moved aside.
std::optional<SavedProxy> read_saved_proxy(const std::filesystem::path& file);

}  // namespace kvq::system_proxy
