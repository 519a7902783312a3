// How long the desktop's tools (gsettings, kreadconfig/kwriteconfig, gdbus/dbus-send,
// lsb_release) may take per run. A run that takes longer is killed with everything it started
// and counts as failed: a tool stuck on a locked or broken settings file must not hold up a
// disconnect or the exit routine.
#pragma once

#include <chrono>
#include <string>

namespace kvq::system_proxy {

inline constexpr std::chrono::seconds kToolTimeLimit{5};

// The reason given for a run that overran its time.
inline std::string overran(const std::string& tool) {
    return tool + " did not finish within " + std::to_string(kToolTimeLimit.count()) + " seconds";
}

}  // namespace kvq::system_proxy
