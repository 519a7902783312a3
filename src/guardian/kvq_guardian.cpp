// kvq-guardian: started by the program the first time it points the desktop's proxy at its own
// ports, it reads the program's control lines from descriptor 3 and, when that descriptor
// reaches its end (the program has ended, however it ended), does its two jobs:
// - ending the core's process group: "core GROUP" lines name the running core's group;
// - restoring the proxy: "arm SAVED" and "disarm" lines, SAVED being the user's own proxy
//   settings (GNOME's, and Plasma's where saved) as JSON (or null); armed, it puts them back,
//   but only what still points at our ports.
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

// The kernel killed the core itself with the program; what the core started lives on in its
// group and would keep our ports.
void end_core_group(pid_t group) {
    if (group > 1)
        kill(-group, SIGKILL);
}

void restore_proxy(const kvq::system_proxy::guardian::Order& order) {
    if (order.armed)
        kvq::system_proxy::put_back_all(order.saved);  // no log is opened here
}

}  // namespace

int main() {
    // Signals meant for the program's terminal or session must not stop the watch.
    for (int number : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE})
        signal(number, SIG_IGN);

    const auto orders = follow_program();
    end_core_group(orders.core_group);
    restore_proxy(orders.proxy);
    return 0;
}
