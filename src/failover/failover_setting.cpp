#include "failover/failover_setting.hpp"

#include "config/config.hpp"
#include "plumbing/logger.hpp"

namespace kvq::failover {
namespace {

constexpr const char* kKey = "switch_when_silent";

}  // namespace

bool switches() {
    return member(*Config::read_shared(), kKey) != Json(false);
}

void set_switches(bool on) {
    Config::update([on](Json& document) { document[kKey] = on; });
    log::info(on ? "Switching away from a silent server switched on"
                 : "Switching away from a silent server switched off");
}

}  // namespace kvq::failover
