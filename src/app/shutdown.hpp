// What the program does on its way out: switch the system proxy off and stop the cores.
#pragma once

namespace kvq {

void run_exit_routine();

}  // namespace kvq
