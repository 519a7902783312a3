// The connection's named states, each saying what the user's network allows while it holds: where
// the desktop's proxy points and which table the system-wide mode's helper holds. The owner
// (connection.hpp) moves between them; the decisions here are pure.
#pragma once

#include <chrono>

namespace kvq::connection {

enum class Phase {
    Off,         // nothing of ours in place: everything goes direct
    Connecting,  // a core being started from Off: the desktop's proxy not yet ours, no table
    Serving,     // the core serves: the desktop's proxy ours, the table redirects (system-wide)
    Switching,   // between two cores on the same ports: the proxy stays ours, the table redirects
                 // (refused where no core listens), or blocks with the kill switch on
    Lost,        // the core stopped by itself: the user's own proxy back, no table
    Blocked,     // the kill switch: the proxy still ours, the table refuses all but LAN, loopback
                 // and the core's own traffic, while the core is brought back
};

// The helper's table in a state (none without the system-wide mode).
enum class Table { None, Redirect, Block };

struct Allows {
    bool desktop_proxy_ours = false;  // the desktop's proxy points at our ports
    Table table = Table::None;
};

// What the network allows in `phase`; `system_wide`: the connection's helper holds a table;
// `kill_switch`: the connection was made with the kill switch on.
Allows allows(Phase phase, bool system_wide, bool kill_switch);

const char* name_of(Phase phase);

// Where a connection goes when its core stops by itself: Blocked while the kill switch holds
// (made with it on, the helper still there), else Lost.
Phase after_core_lost(bool kill_switch, bool helper_there);

// How long the kill switch waits before restart attempt `attempt` (1 the first): soon at first,
// then less often, never longer than a few seconds.
std::chrono::milliseconds restart_pause(int attempt);

}  // namespace kvq::connection
