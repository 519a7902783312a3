// Connect at start: when config.json's `connect_at_start` is true, the program connects by itself
// once started, as the power button would: the selected server, or the automatic choice when
// Clash mode is stored; then the desktop's proxy where the desktop allows it.
#pragma once

#include <optional>
#include <string>

#include "app/context.hpp"

namespace kvq::autorun {

bool connects_at_start();
void set_connect_at_start(bool on);

// When the setting is on and there is something to connect: the server (or the automatic
// choice), already shown as being connected. Called before the page can ask, so that the start
// screen and the home screen see a connection under way and leave it alone.
std::optional<std::string> begin_connect_at_start(AppContext& context);

// The connect itself, through the connection owner, off the window's thread; true when a core
// serves afterwards.
bool connect_at_start(AppContext& context, const std::string& server);

}  // namespace kvq::autorun
