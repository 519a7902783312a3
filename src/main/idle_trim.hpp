// Hands memory the back end has freed back to the system once the page's calls have settled.
#pragma once

namespace kvq::desktop {

// Around every call from the page: a second after the last call in flight has answered, the
// allocator's free memory is returned to the system.
void call_started();
void call_answered();

}  // namespace kvq::desktop
