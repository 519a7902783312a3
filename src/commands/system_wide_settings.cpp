/*
 * Shows the system-wide settings as JSON and stores two of them, passing a refusal back as its
 * sentence.
 */
#include "commands/system_wide_settings.hpp"

#include "system_wide/settings.hpp"

namespace kvq::commands {
namespace {

Outcome null_or_error(const Result<void>& stored) {
    return stored ? answer(nullptr) : failure(stored.problem().sentence);
}

}  // namespace

Json get_system_wide() {
    const auto settings = system_wide::settings();
    // Holds a reason or nothing. "available" is derived from it, so the two fields in the answer
    // cannot disagree.
    const auto unavailable = system_wide::unavailable_reason();
    return {{"on", settings.on},
            {"udp", settings.choice.udp_direct ? "direct" : "block"},
            {"resolver", settings.choice.resolver},
            {"resolved", settings.choice.carry_resolved},
            {"kill_switch", settings.kill_switch},
            {"available", !unavailable},
            {"unavailable_reason", unavailable ? Json(*unavailable) : Json(nullptr)}};
}

Outcome set_system_wide_udp(const std::string& udp) {
    // The text is passed on as it came; nothing is checked here.
    return null_or_error(system_wide::set_udp(udp));
}

Outcome set_system_wide_resolver(const std::string& resolver) {
    return null_or_error(system_wide::set_resolver(resolver));
}

}  // namespace kvq::commands
