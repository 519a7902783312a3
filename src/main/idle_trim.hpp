// Hands memory the back end has freed back to the system once the page's calls have settled.
#pragma once

#include <functional>

namespace kvq::desktop {

// Around every call from the page: a second after the last call in flight has answered, the
// allocator's free memory is returned to the system.
void call_started();
void call_answered();

// Once the windows' web views are gone: a few seconds later, while no window is shown, the
// allocator's free memory goes back to the system and the program stops holding the code and
// read-only data of its libraries (the web engine's above all, some 80 MiB), so the program
// hidden in the tray costs what it still uses; what runs again is mapped again.
void let_go_of_engine_memory_soon(std::function<bool()> window_shown);

}  // namespace kvq::desktop
