// The exit routine: the user's proxy put back and every core of ours stopped, within a bounded
// time whatever the desktop's tools do.
#pragma once

#include <chrono>
#include <functional>

#include "app/context.hpp"

namespace kvq {

inline constexpr std::chrono::seconds kExitTimeLimit{5};

// Runs `routine` on a thread of its own and waits for it at most `limit`. When it has not
// finished by then (a tool hangs, or a change of the connection it waits for does), the tools
// still running are killed and false is answered: the caller ends the process all the same, and
// the guardian, armed while our proxy is in place, puts the user's settings back and kills the
// core's group.
bool run_within(std::chrono::milliseconds limit, std::function<void()> routine);

// The exit routine for `context`, within kExitTimeLimit.
bool exit_routine(AppContext& context);

}  // namespace kvq
