/*
 * Holds the shared data folder path and hands out copies made under its lock.
 */
#include "app/state.hpp"

namespace kvq {

Guarded<std::filesystem::path> APP_DIR;

std::filesystem::path app_dir() {
    std::lock_guard lock(APP_DIR.mutex);
    return APP_DIR.value;
}

}  // namespace kvq
