// The open_settings command: asks the desktop shell (through the context's window hooks) to show
// the settings window, making it on first use. Without a shell (the headless runner) it fails.
#pragma once

#include "app/context.hpp"
#include "commands/command.hpp"

namespace kvq::commands {

Outcome open_settings(AppContext& context);

}  // namespace kvq::commands
