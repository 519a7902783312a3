// Whether the windows' web engine is let go while every window is hidden ("free_hidden_window",
// on unless set false in config.json), and after how many seconds hidden
// ("free_hidden_window_after_seconds", a minute unless set).
#pragma once

#include <optional>

namespace kvq::window_memory {

bool frees_hidden_window();
void set_free_hidden_window(bool on);

// The seconds after which hidden windows let their web views go; nothing while switched off.
std::optional<unsigned> hidden_window_release_seconds();

}  // namespace kvq::window_memory
