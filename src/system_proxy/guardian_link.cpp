#include "system_proxy/guardian_link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>

#include "plumbing/companion.hpp"
#include "plumbing/jobs.hpp"
#include "plumbing/launch.hpp"
#include "plumbing/logger.hpp"

namespace kvq::system_proxy::guardian {
namespace {

constexpr const char* kProgram = "kvq-guardian";

struct Guardian {
    std::mutex mutex;
    bool enabled = false;
    bool watching = false;  // the thread that notices a guardian's death runs
    // Our end of a socket pair; its closing (with us) is what the guardian waits for. Replaced
    // only by the watching thread (and by the first start), under the mutex.
    int control_fd = -1;
    pid_t pid = -1;
    // What a guardian must know now, and is told when it starts: for restoring the proxy (none:
    // disarmed), and for ending the core's process group.
    std::optional<std::string> armed_line;
    std::string core_line = guardian::core_line(-1);
};

Guardian& state() {
    static Guardian* guardian = new Guardian();  // used by a detached thread: never destroyed
    return *guardian;
}

bool spawn_guardian(Guardian& g, std::string& error) {
    const Result<std::filesystem::path> folder = companion::executable_dir();
    if (!folder) {
        error = folder.problem().log;
        return false;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const std::string program = (*folder / kProgram).string();
    launch::Options options;
    options.argv = {program};
    options.descriptors = {{STDIN_FILENO, launch::kNullInput},
                           {STDOUT_FILENO, launch::kNullOutput},
                           {kControlFd, ends[1]}};
    // Its own session: a Ctrl+C or hang-up meant for us must not end it first.
    options.group = launch::Group::Session;
    const launch::Launched guardian = launch::launch(options);
    close(ends[1]);
    if (!guardian) {
        close(ends[0]);
        error = program + ": " + guardian.reason();
        return false;
    }
    g.control_fd = ends[0];
    g.pid = guardian.pid;
    return true;
}

// A guardian that has gone is noticed by the watching thread, which starts the next one.
void send(const Guardian& g, const std::string& line) {
    if (g.control_fd >= 0)
        (void)::send(g.control_fd, line.data(), line.size(), MSG_NOSIGNAL);
}

// Starts a guardian and tells it the current order; logged on failure.
void start_guardian(Guardian& g) {
    std::string error;
    if (!spawn_guardian(g, error)) {
        log::error("ERROR: Could not start the proxy guardian: " + error);
        return;
    }
    if (g.armed_line)
        send(g, *g.armed_line);
    send(g, g.core_line);
}

// The guardian never writes to us: its end closing (it died) is the only thing to wait for.
void watch_guardians() {
    Guardian& g = state();
    for (;;) {
        int fd;
        {
            std::lock_guard lock(g.mutex);
            if (g.control_fd < 0) {
                g.watching = false;  // the next start begins a new watch
                return;
            }
            fd = g.control_fd;
        }
        pollfd watch{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&watch, 1, -1) < 0)
            continue;  // EINTR
        std::lock_guard lock(g.mutex);
        close(g.control_fd);
        g.control_fd = -1;
        ::waitpid(g.pid, nullptr, 0);
        if (g.armed_line) {
            log::info("The proxy guardian has ended while armed; starting a new one");
            start_guardian(g);
        }
    }
}

}  // namespace

// The control lines, read by the guardian program.

std::string arm_line(const std::optional<SavedProxy>& saved) {
    return "arm " + (saved ? compact(saved_to_json(*saved)) : std::string("null")) + "\n";
}

std::optional<Order> parse_line(const std::string& line) {
    if (line == "disarm")
        return Order{};
    if (line.rfind("arm ", 0) != 0)
        return std::nullopt;
    const Result<Json> copy = parse_json(line.substr(4));
    if (!copy)
        return std::nullopt;
    return Order{true, saved_from_json(*copy)};
}

std::string core_line(pid_t group) {
    return "core " + (group > 0 ? std::to_string(group) : std::string("none")) + "\n";
}

std::optional<pid_t> parse_core_line(const std::string& line) {
    if (line == "core none")
        return -1;
    if (line.rfind("core ", 0) != 0)
        return std::nullopt;
    pid_t group = 0;
    const char* digits = line.c_str() + 5;
    const auto [end, failure] = std::from_chars(digits, line.c_str() + line.size(), group);
    if (failure != std::errc() || *end != '\0' || group <= 1)
        return std::nullopt;
    return group;
}

// Restoring the proxy: armed while the proxy points at us.

void enable() {
    std::lock_guard lock(state().mutex);
    state().enabled = true;
}

void arm(const std::optional<SavedProxy>& saved) {
    Guardian& g = state();
    std::lock_guard lock(g.mutex);
    if (!g.enabled)
        return;
    g.armed_line = arm_line(saved);
    if (g.control_fd >= 0) {
        send(g, *g.armed_line);
        return;
    }
    start_guardian(g);
    if (g.control_fd >= 0 && !g.watching)
        g.watching = start_job("The proxy guardian's watch", watch_guardians);
}

void disarm() {
    Guardian& g = state();
    std::lock_guard lock(g.mutex);
    g.armed_line.reset();
    send(g, "disarm\n");
}

// Ending the core's process group: whatever the proxy, once a guardian runs.

void track_core_group(pid_t group) {
    Guardian& g = state();
    std::lock_guard lock(g.mutex);
    g.core_line = core_line(group);
    send(g, g.core_line);
}

}  // namespace kvq::system_proxy::guardian
