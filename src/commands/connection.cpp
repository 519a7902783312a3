/*
 * Starts, stops and points the desktop at the proxy core, choosing between Clash and Xray by the
 * stored flag, which start, stop and set_proxy read afresh on each call. Each core object is
 * touched only under its own mutex. start hands its result to the connection state, either the
 * problem or the mode, server and pid; set_proxy and get_connection later rely on that state.
 */
#include "commands/connection.hpp"

#include <mutex>

#include "connection/state.hpp"
#include "connection/clash.hpp"
#include "config/config.hpp"
#include "core/json.hpp"
#include "core/logger.hpp"
#include "system_proxy/system_proxy.hpp"
#include "connection/xray.hpp"

namespace kvq::commands {
namespace {

// The stored `is_clash` value; null when it is missing.
Json clash_flag() {
    return member(*Config::read_shared(), "is_clash");
}

// Only the JSON literal true selects Clash mode.
bool is_clash_mode(const Json& flag) {
    // A missing flag arrives as null and compares unequal, so Xray is the default; the text "true"
    // or the number 1 also gives Xray.
    return flag == Json(true);
}

// The constant false lets start record the problem and answer in one return statement.
bool record_failure(const StartOutcome& outcome) {
    connection::start_failed(outcome.problem);
    return false;
}

}  // namespace

bool start(const std::string& server) {
    log::info("Starting " + server);
    const Json flag = clash_flag();
    log::info("START: Clash IS " + compact(flag));
    if (is_clash_mode(flag)) {
        std::lock_guard lock(CLASH.mutex);
        const StartOutcome outcome = CLASH.value.start();
        if (!outcome.serving)
            return record_failure(outcome);
        log::info("START: CLASH result: Ok(())");
        // Reported with the mutex still held, so no other holder can change the core between its
        // start and the reading of its pid. Clash mode has no single server, hence nullopt.
        connection::serving(connection::Mode::Clash, std::nullopt,
                            CLASH.value.core().recorded_pid());
        return true;
    }
    std::lock_guard lock(XRAY.mutex);
    const StartOutcome outcome = XRAY.value.run(server);
    if (!outcome.serving)
        return record_failure(outcome);
    connection::serving(connection::Mode::Xray, server, XRAY.value.core().recorded_pid());
    return true;
}

void stop() {
    log::info("Stopping");
    if (is_clash_mode(clash_flag())) {
        std::lock_guard lock(CLASH.mutex);
        CLASH.value.stop();
    }
    // Runs in both modes. The Clash lock ended with the block above, so the two mutexes are not
    // held together here.
    std::lock_guard lock(XRAY.mutex);
    XRAY.value.stop();
    connection::stopped();
}

void set_proxy() {
    log::info("Setting system proxy");
    if (connection::lost()) {
        log::error("ERROR: Not setting the system proxy: the proxy core has stopped");
        return;
    }
    const bool clash = is_clash_mode(clash_flag());
    system_proxy::set_proxy(clash ? CoreMode::Clash : CoreMode::Xray);
}

Json get_connection() {
    return connection::current();
}

}  // namespace kvq::commands
