// Unpacking a downloaded core in memory: a zip (xray, with its geo files) or a single gzip
// stream (mihomo). Every zip member is checked before anything is taken from it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plumbing/result.hpp"

namespace kvq::cores {

// No unpacked file may be larger; a core is some tens of megabytes.
inline constexpr std::size_t kMaxUnpackedBytes = 256u * 1024 * 1024;

// The contents of the top-level members named in `wanted`. The whole archive is refused, with
// the reason, when any member has an absolute path or a ".." step, is a link, a device or
// anything but a file or folder, or when a wanted member is missing or larger than
// `max_bytes`.
Result<std::map<std::string, std::string>> unzip(std::string_view archive,
                                                 const std::vector<std::string>& wanted,
                                                 std::size_t max_bytes = kMaxUnpackedBytes);

// The one file a gzip stream holds; refused when it is not gzip or unpacks to more than
// `max_bytes`.
Result<std::string> gunzip(std::string_view archive, std::size_t max_bytes = kMaxUnpackedBytes);

}  // namespace kvq::cores
