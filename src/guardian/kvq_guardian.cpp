// kvq-guardian: started by the program the first time it points the desktop's proxy at its own
// ports. It reads "arm SAVED" and "disarm" lines from descriptor 3, SAVED being the user's own
// proxy settings (GNOME's, and Plasma's where saved) as JSON (or null); when that descriptor
// reaches its end (the program has ended, however it ended) while armed, it puts those settings
// back, but only what still points at our ports. "core GROUP" lines name the running core's
// process group, which it kills at that end.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "system_proxy/guardian_link.hpp"
#include "system_proxy/saved_proxy.hpp"

namespace {

// What the program last told us: the proxy order and its core's process group (-1: none).
struct Orders {
    kvq::system_proxy::guardian::Order proxy;
    pid_t core_group = -1;
};

// Reads control lines until the other end is gone.
Orders follow_program() {
    Orders orders;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(kvq::system_proxy::guardian::kControlFd, buffer, sizeof buffer);
        if (count == 0)
            return orders;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return orders;
        }
        pending.append(buffer, std::size_t(count));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            if (auto next = kvq::system_proxy::guardian::parse_line(line))
                orders.proxy = std::move(*next);
            else if (auto group = kvq::system_proxy::guardian::parse_core_line(line))
                orders.core_group = *group;
            pending.erase(0, end + 1);
        }
    }
}

}  // namespace

int main() {
    // Signals meant for the program's terminal or session must not stop the watch.
    for (int number : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE})
        signal(number, SIG_IGN);

    const auto orders = follow_program();
    // The kernel killed the core itself with the program; what the core started lives on in
    // its group and would keep our ports.
    if (orders.core_group > 1)
        kill(-orders.core_group, SIGKILL);
    if (orders.proxy.armed)
        kvq::system_proxy::put_back_all(orders.proxy.saved);  // no log is opened here
    return 0;
}
