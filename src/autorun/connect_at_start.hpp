// Connect at start: when config.json's `connect_at_start` is true, the program connects by itself
// once started, as the power button would: the selected server, or the automatic choice when
// Clash mode is stored; then the desktop's proxy where the desktop allows it.
#pragma once

#include "app/context.hpp"

namespace kvq::autorun {

bool connects_at_start();
void set_connect_at_start(bool on);

// Connects through the connection owner when the setting is on and there is something to
// connect; true when a core serves afterwards.
bool connect_at_start(AppContext& context);

}  // namespace kvq::autorun
