/*
 * Reads and writes the on/off switch for desktop notifications through one constant that names its
 * key, default and messages.
 */
#include "notify/notify_setting.hpp"

#include "config/stored_switch.hpp"

namespace kvq::notify {
namespace {

constexpr StoredSwitch kSwitch{"notify_changes", true, "Desktop notifications switched on",
                               "Desktop notifications switched off"};

}  // namespace

bool notifies() {
    return kSwitch.on();
}

void set_notifies(bool on) {
    kSwitch.set(on);
}

}  // namespace kvq::notify
