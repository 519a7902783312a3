/*
 * Runs a start as a chain of steps in which a failed fetch or file write returns before mihomo is
 * launched; stopping is left to the core process object.
 */
#include "connection/clash.hpp"

#include "connection/messages.hpp"
#include "core/atomic_file.hpp"
#include "core/logger.hpp"
#include "import/clash_config.hpp"

namespace kvq {

StartOutcome Clash::start() {
    log::info("Add Clash config");
    std::optional<std::string> answer = clash::fetch_answer();
    if (!answer)
        return {false, connection::messages::service_unreachable()};
    const bool auto_support = clash::has_auto_support(*answer);
    clash::store_auto_support(auto_support);
    // Without auto support the file is not touched, and mihomo is started on whatever it already
    // holds.
    if (auto_support) {
        // clash.yaml holds the servers' credentials: written private (0600) and whole.
        std::string error;
        if (!replace_file(path_, clash::clash_yaml_text(*answer), error)) {
            log::error("ERROR: Could not create file: " + error);
            return {false, {}};
        }
    }
    log::info("Run CLASH");
    return core_.start("mihomo", {"-f", path_.string()}, ports_);
}

void Clash::stop() {
    log::info("Stop Clash");
    core_.stop();
}

}  // namespace kvq
