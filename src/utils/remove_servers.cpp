/*
 * Deletes the servers folder and config.json from the data folder, but only once that folder's
 * path is set.
 */
#include "utils/remove_servers.hpp"

#include <filesystem>
#include <mutex>

#include "app/state.hpp"

namespace kvq::utils {

void remove_servers_folder() {
    std::lock_guard lock(APP_DIR.mutex);
    std::error_code ignored;
    if (!APP_DIR.value.empty())
        std::filesystem::remove_all(APP_DIR.value / "servers", ignored);
}

void remove_servers() {
    remove_servers_folder();
    // The call above has released this mutex; locking before it would take it twice in one thread.
    std::lock_guard lock(APP_DIR.mutex);
    std::error_code ignored;
    if (!APP_DIR.value.empty())
        std::filesystem::remove(APP_DIR.value / "config.json", ignored);
}

}  // namespace kvq::utils
