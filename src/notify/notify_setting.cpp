#include "notify/notify_setting.hpp"

#include "config/config.hpp"
#include "plumbing/logger.hpp"

namespace kvq::notify {
namespace {

constexpr const char* kKey = "notify_changes";

}  // namespace

bool notifies() {
    return member(*Config::read_shared(), kKey) != Json(false);
}

void set_notifies(bool on) {
    Config::update([on](Json& document) { document[kKey] = on; });
    log::info(on ? "Desktop notifications switched on" : "Desktop notifications switched off");
}

}  // namespace kvq::notify
