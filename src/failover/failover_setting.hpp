// The user's switch "Switch to another server when this one stops answering": config.json's
// `switch_when_silent`, on unless it holds false.
#pragma once

namespace kvq::failover {

bool switches();
void set_switches(bool on);

}  // namespace kvq::failover
