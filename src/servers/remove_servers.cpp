/*
 * Deletes stored server data below a path that is read only while its mutex is held.
 */
#include "servers/remove_servers.hpp"

#include <mutex>

namespace kvq::servers {

void remove_servers_folder(Guarded<std::filesystem::path>& data_dir) {
    std::lock_guard lock(data_dir.mutex);
    std::error_code ignored;
    if (!data_dir.value.empty())
        std::filesystem::remove_all(data_dir.value / "servers", ignored);
}

void remove_servers(Guarded<std::filesystem::path>& data_dir) {
    remove_servers_folder(data_dir);
    // Locked only now because remove_servers_folder takes the same mutex itself and has released
    // it on return.
    std::lock_guard lock(data_dir.mutex);
    std::error_code ignored;
    if (!data_dir.value.empty())
        std::filesystem::remove(data_dir.value / "config.json", ignored);
}

}  // namespace kvq::servers
