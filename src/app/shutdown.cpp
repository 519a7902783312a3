#include "app/shutdown.hpp"

namespace kvq {

void run_exit_routine() {}

}  // namespace kvq
