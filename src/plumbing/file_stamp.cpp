/*
 * Builds stamps from a stat result, given or looked up by path.
 */
#include "plumbing/file_stamp.hpp"

namespace kvq {

FileStamp stamp_of(const struct stat& info) {
    // The values follow FileStamp's field order; the casts satisfy the braces' ban on narrowing.
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return stamp_of(info);
}

}  // namespace kvq
