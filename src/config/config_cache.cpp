/*
 * Holds a single document with its path and file stamp, guarded together by one mutex. A lookup
 * answers only when both path and stamp match. Documents read from disk are kept only once their
 * file's modification time is old enough, while documents written by this process are kept at
 * once.
 */
#include "config/config_cache.hpp"

#include <chrono>

namespace kvq {
namespace {

// Longer than the tick of any local file system's modification times.
constexpr std::chrono::seconds kSettledAfter{1};

bool settled(const FileStamp& stamp) {
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(stamp.modified_seconds) +
            std::chrono::nanoseconds(stamp.modified_nanoseconds)));
    // A modification time in the future gives a negative age, which counts as not settled.
    return std::chrono::system_clock::now() - modified >= kSettledAfter;
}

}  // namespace

std::shared_ptr<const Json> ConfigCache::find(const std::filesystem::path& path,
                                              const FileStamp& now) {
    std::lock_guard lock(mutex_);
    if (document_ && path == path_ && now == stamp_)
        return document_;
    return nullptr;
}

void ConfigCache::remember_read(const std::filesystem::path& path, const FileStamp& stamp,
                                std::shared_ptr<const Json> document) {
    if (settled(stamp)) {
        remember(path, stamp, std::move(document));
    } else {
        // Drops the older document too, so the next find returns null and the file is read again.
        forget();
    }
}

void ConfigCache::remember_written(const std::filesystem::path& path, const FileStamp& stamp,
                                   std::shared_ptr<const Json> document) {
    remember(path, stamp, std::move(document));
}

void ConfigCache::forget() {
    std::lock_guard lock(mutex_);
    // Path and stamp may stay, since find tests the document first.
    document_.reset();
}

void ConfigCache::remember(const std::filesystem::path& path, const FileStamp& stamp,
                           std::shared_ptr<const Json> document) {
    std::lock_guard lock(mutex_);
    path_ = path;
    stamp_ = stamp;
    document_ = std::move(document);
}

}  // namespace kvq
