// Logout, shutdown, Ctrl+C and Ctrl+\ (SIGTERM, SIGHUP, SIGINT, SIGQUIT) end the program the
// same orderly way as "Quit". The handler only writes the signal's number to a pipe; the event
// loop reads it and calls `on_signal` there.
#pragma once

#include <functional>

namespace kvq::desktop {

void watch_quit_signals(std::function<void(int signal_number)> on_signal);

}  // namespace kvq::desktop
