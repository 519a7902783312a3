// What tells one version of a file from another without reading it: its identity (device and
// inode), its size and its modification time to the nanosecond.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kvq {

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const struct stat& info);

// The stamp of the file at `path` (links followed); nothing when it cannot be looked at.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

}  // namespace kvq
