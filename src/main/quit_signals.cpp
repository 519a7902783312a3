/*
 * Carries a signal from its handler to the event loop through a pipe: note_signal writes one byte,
 * and on_readable reads it and runs the callback, free of a signal handler's limits.
 */
#include "main/quit_signals.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace kvq::desktop {
namespace {

int signal_pipe[2] = {-1, -1};

void note_signal(int signal_number) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved_errno = errno;
    const unsigned char number = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] ssize_t written = write(signal_pipe[1], &number, 1);
    errno = saved_errno;
}

gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    unsigned char number = 0;
    if (read(fd, &number, 1) == 1)
        (*static_cast<std::function<void(int)>*>(data))(number);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_quit_signals(std::function<void(int signal_number)> on_signal) {
    // Opened before the handlers that write to it are installed; non-blocking, so a full pipe
    // drops a byte instead of hanging the handler.
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_unix_fd_add(signal_pipe[0], G_IO_IN, on_readable,
                  new std::function<void(int)>(std::move(on_signal)));
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        sigaction(number, &action, nullptr);
}

}  // namespace kvq::desktop
