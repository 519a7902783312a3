/*
 * Reads one key against its default and stores it through Config::update.
 */
#include "config/stored_switch.hpp"

#include "config/config.hpp"
#include "plumbing/logger.hpp"

namespace kvq {

bool StoredSwitch::on_in(const Json& config) const {
    const Json stored = member(config, key);
    return on_by_default ? stored != Json(false) : stored == Json(true);
}

bool StoredSwitch::on() const {
    return on_in(*Config::read_shared());
}

void StoredSwitch::set(bool on) const {
    // When the lock cannot be taken this throws, so no switched line is logged.
    Config::update([this, on](Json& document) { document[key] = on; });
    log::info(on ? switched_on_line : switched_off_line);
}

}  // namespace kvq
