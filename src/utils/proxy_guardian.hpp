// The proxy guardian: a small separate process (kvq-guardian, beside our executable) that
// outlives us. While the desktop's proxy points at our ports it is armed; if we die without
// switching the proxy off, it switches it off for us, unless someone has changed it since.
// It is started on first use and ends when we do.
#pragma once

#include "utils/proxy_state.hpp"

namespace kvq::utils::guardian {

// Lets arm() start a guardian in this process: the desktop program does, at start-up. Without it
// (the headless runner, tests) arm and disarm do nothing.
void enable();

// Tells the guardian (starting it if needed) that the proxy is about to point at `ports`.
// A guardian that cannot be started is logged; the proxy is set all the same.
void arm(ProxyPorts ports);

// Tells a running guardian that the proxy no longer points at us.
void disarm();

}  // namespace kvq::utils::guardian
