/*
 * Keeps one path for the whole process behind a mutex: noting a move replaces a path not yet
 * taken, and taking it empties the slot under the same lock, so one note reaches at most one
 * caller.
 */
#include "config/broken_config.hpp"

#include <mutex>
#include <utility>

namespace kvq {
namespace {

struct MovedAside {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
};

MovedAside& moved_aside() {
    static MovedAside instance;
    return instance;
}

}  // namespace

void note_moved_aside(const std::filesystem::path& moved) {
    MovedAside& m = moved_aside();
    std::lock_guard lock(m.mutex);
    m.path = moved;
}

std::optional<std::filesystem::path> take_moved_aside() {
    MovedAside& m = moved_aside();
    std::lock_guard lock(m.mutex);
    return std::exchange(m.path, std::nullopt);
}

}  // namespace kvq
