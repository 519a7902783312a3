// The user's switch for desktop notifications: config.json's `notify_changes`, on unless it
// holds false.
#pragma once

namespace kvq::notify {

bool notifies();
void set_notifies(bool on);

}  // namespace kvq::notify
