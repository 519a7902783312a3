// The open_settings command: asks the desktop shell (through the context's window hooks) to show
// the settings window, making it on first use. Without a shell (the headless runner) it fails.
// read_clipboard: the clipboard's text through the same hooks.
#pragma once

#include "app/context.hpp"
#include "commands/command.hpp"

namespace kvq::commands {

Outcome open_settings(AppContext& context);

// read_clipboard: the desktop clipboard's text for the page's "Paste"; empty when it holds
// none, or without a shell.
Outcome read_clipboard(AppContext& context);

}  // namespace kvq::commands
