// Whether a window is in front of the user: shown and holding the keyboard focus. Kept in a
// flag that any thread may read, updated on the event-loop thread as the window changes.
#pragma once

#include <gtk/gtk.h>

#include <atomic>

namespace shell {

// `in_view` must outlive the window.
void follow_in_view(GtkWidget* window, std::atomic<bool>* in_view);

}  // namespace shell
