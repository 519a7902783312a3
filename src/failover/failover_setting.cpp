/*
 * Keeps the user's choice in one StoredSwitch that both functions go through, so reading and
 * writing share the same key and default.
 */
#include "failover/failover_setting.hpp"

#include "config/stored_switch.hpp"

namespace kvq::failover {
namespace {

constexpr StoredSwitch kSwitch{"switch_when_silent", true,
                               "Switching away from a silent server switched on",
                               "Switching away from a silent server switched off"};

}  // namespace

bool switches() {
    return kSwitch.on();
}

void set_switches(bool on) {
    kSwitch.set(on);
}

}  // namespace kvq::failover
