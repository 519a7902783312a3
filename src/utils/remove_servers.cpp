#include "utils/remove_servers.hpp"

#include <filesystem>
#include <mutex>

#include "app/state.hpp"

namespace kvq::utils {

void remove_servers() {
    std::error_code ignored;
    {
        std::lock_guard lock(APP_DIR.mutex);
        std::filesystem::remove_all(APP_DIR.value / "servers", ignored);
    }
    {
        std::lock_guard lock(APP_DIR.mutex);
        std::filesystem::remove(APP_DIR.value / "config.json", ignored);
    }
}

}  // namespace kvq::utils
