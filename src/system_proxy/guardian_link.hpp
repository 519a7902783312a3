// The guardian: a small separate process (kvq-guardian, beside our executable) that outlives us
// and does two jobs once we have ended, however we ended (it learns it when its end of our
// control socket closes):
// - it restores the desktop's proxy: while the proxy points at our ports it is armed with the
//   user's own settings, and puts them back unless someone has changed the settings since;
// - it ends the running core's process group: the kernel kills the core itself with us (the
//   parent-death signal), but not what the core started, which would keep our ports.
// It is started the first time the proxy is armed (a run that never sets the proxy has none to
// end its core's group), started again at once if it dies while armed, and ends when we do.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "system_proxy/saved_proxy.hpp"

namespace kvq::system_proxy::guardian {

// Restoring the proxy.

// Lets arm() start a guardian in this process: the desktop program does, at start-up. Without it
// (the headless runner, tests) arm and disarm do nothing.
void enable();

// Tells the guardian (starting it if needed) that the proxy is about to point at us and what to
// put back (nothing saved: switch the mode to 'none'). A guardian that cannot be started is
// logged; the proxy is set all the same.
void arm(const std::optional<SavedProxy>& saved);

// Tells a running guardian that the proxy no longer points at us.
void disarm();

// Ending the core's process group.

// Tells the guardian (when one runs, and any started later) the process group of the running
// core, or -1 for none: when we die it kills that group.
void track_core_group(pid_t group);

// The control lines, shared with the guardian program.

// The descriptor the guardian reads its control lines from (its end of a socket pair).
inline constexpr int kControlFd = 3;

// The control line for `saved`, and the copy a control line carries ("arm" with JSON text, or
// "disarm"); nothing for a line that is neither.
std::string arm_line(const std::optional<SavedProxy>& saved);
struct Order {
    bool armed = false;
    std::optional<SavedProxy> saved;
};
std::optional<Order> parse_line(const std::string& line);
// "core GROUP" / "core none" and back (-1 for none); nothing for another line.
std::string core_line(pid_t group);
std::optional<pid_t> parse_core_line(const std::string& line);

}  // namespace kvq::system_proxy::guardian
