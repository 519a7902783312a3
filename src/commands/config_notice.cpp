#include "commands/config_notice.hpp"

#include "config/config.hpp"
#include "plumbing/logger.hpp"

namespace kvq::commands {

Json take_config_notice() {
    log::info("Taking config notice");
    // The window asks as it loads, perhaps before any other command has read the file: reading
    // it here moves a file that cannot be used aside first.
    Config::read_shared();
    const auto moved = Config::take_moved_aside();
    return moved ? Json(moved->string()) : Json(nullptr);
}

}  // namespace kvq::commands
