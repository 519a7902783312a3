// Entry point. Until the desktop shell is wired in, the program runs start-up and keeps the back
// end alive until it is asked to stop (SIGINT or SIGTERM).
#include <signal.h>

#include "app/setup.hpp"
#include "app/shutdown.hpp"

int main() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    kvq::setup_or_exit();
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    kvq::run_exit_routine();
    return 0;
}
