// kvq-guardian: started by the program the first time it points the desktop's proxy at its own
// ports. It reads "arm HTTP SOCKS" and "disarm" lines from descriptor 3; when that descriptor
// reaches its end (the program has ended, however it ended) while armed, it switches the proxy
// mode to 'none', but only if the settings still point at the ports it was armed with.
#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "utils/proxy_state.hpp"
#include "utils/system_proxy.hpp"

namespace {

constexpr int kWatchFd = 3;

struct Watch {
    bool armed = false;
    kvq::utils::ProxyPorts ports;
};

void apply(const std::string& line, Watch& watch) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "arm") {
        kvq::utils::ProxyPorts ports;
        if (words >> ports.http >> ports.socks)
            watch = {true, ports};
    } else if (verb == "disarm") {
        watch.armed = false;
    }
}

// Reads control lines until the other end is gone.
Watch follow_program() {
    Watch watch;
    std::string pending;
    char buffer[256];
    for (;;) {
        const ssize_t count = read(kWatchFd, buffer, sizeof buffer);
        if (count == 0)
            return watch;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return watch;
        }
        pending.append(buffer, std::size_t(count));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            apply(pending.substr(0, end), watch);
            pending.erase(0, end + 1);
        }
    }
}

}  // namespace

int main() {
    // Signals meant for the program's terminal or session must not stop the watch.
    for (int number : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE})
        signal(number, SIG_IGN);

    const Watch watch = follow_program();
    if (!watch.armed || !kvq::utils::proxy_points_at(watch.ports))
        return 0;
    // The program's own switch-off; with no log opened here its log lines go nowhere.
    kvq::utils::unset_proxy();
    return 0;
}
