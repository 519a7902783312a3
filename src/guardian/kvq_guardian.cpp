// kvq-guardian: started by the program the first time it points the desktop's proxy at its own
// ports. It reads "arm SAVED" and "disarm" lines from descriptor 3, SAVED being the user's own
// proxy settings (GNOME's, and Plasma's where saved) as JSON (or null); when that descriptor
// reaches its end (the program has ended, however it ended) while armed, it puts those settings
// back, but only what still points at our ports.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "system_proxy/guardian_link.hpp"
#include "system_proxy/saved_proxy.hpp"

namespace {

// Reads control lines until the other end is gone.
kvq::system_proxy::guardian::Order follow_program() {
    kvq::system_proxy::guardian::Order order;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(kvq::system_proxy::guardian::kControlFd, buffer, sizeof buffer);
        if (count == 0)
            return order;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return order;
        }
        pending.append(buffer, std::size_t(count));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            if (auto next = kvq::system_proxy::guardian::parse_line(pending.substr(0, end)))
                order = std::move(*next);
            pending.erase(0, end + 1);
        }
    }
}

}  // namespace

int main() {
    // Signals meant for the program's terminal or session must not stop the watch.
    for (int number : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE})
        signal(number, SIG_IGN);

    const auto order = follow_program();
    // With no log opened here its lines go nowhere.
    if (order.armed)
        kvq::system_proxy::put_back_all(order.saved);
    return 0;
}
