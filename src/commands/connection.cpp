#include "commands/connection.hpp"

#include <mutex>

#include "clash/clash.hpp"
#include "config/config.hpp"
#include "core/json.hpp"
#include "core/logger.hpp"
#include "utils/system_proxy.hpp"
#include "xray/xray.hpp"

namespace kvq::commands {
namespace {

// The stored `is_clash` value; null when it is missing.
Json clash_flag() {
    return member(Config::read(), "is_clash");
}

// Only the JSON literal true selects Clash mode.
bool is_clash_mode(const Json& flag) {
    return flag == Json(true);
}

}  // namespace

bool start(const std::string& server) {
    log::info("Starting " + server);
    const Json flag = clash_flag();
    log::info("START: Clash IS " + compact(flag));
    if (is_clash_mode(flag)) {
        std::lock_guard lock(CLASH.mutex);
        const bool started = CLASH.value.start();
        if (started)
            log::info("START: CLASH result: Ok(())");
        return started;
    }
    std::lock_guard lock(XRAY.mutex);
    return XRAY.value.run(server);
}

void stop() {
    log::info("Stopping");
    if (is_clash_mode(clash_flag())) {
        std::lock_guard lock(CLASH.mutex);
        CLASH.value.stop();
    }
    std::lock_guard lock(XRAY.mutex);
    XRAY.value.stop();
}

void set_proxy() {
    log::info("Setting system proxy");
    const bool clash = is_clash_mode(clash_flag());
    utils::set_proxy(clash ? utils::CoreMode::Clash : utils::CoreMode::Xray);
}

}  // namespace kvq::commands
