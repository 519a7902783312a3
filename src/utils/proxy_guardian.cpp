#include "utils/proxy_guardian.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "core/companion.hpp"
#include "core/logger.hpp"

extern char** environ;

namespace kvq::utils::guardian {
namespace {

constexpr const char* kProgram = "kvq-guardian";
constexpr int kWatchFd = 3;  // the guardian's end of the pipe

std::mutex guardian_mutex;
bool enabled = false;
int control_fd =
    -1;  // our end of a socket pair; its closing (with us) is what the guardian waits for

bool spawn_guardian(std::string& error) {
    auto folder = companion::executable_dir(error);
    if (!folder)
        return false;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // Above the number the guardian reads it at, so the dup2 below always clears close-on-exec.
    const int guardian_end = fcntl(ends[1], F_DUPFD_CLOEXEC, kWatchFd + 1);
    close(ends[1]);
    if (guardian_end < 0) {
        error = std::strerror(errno);
        close(ends[0]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, guardian_end, kWatchFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kWatchFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: a Ctrl+C or hang-up meant for us must not end it first.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    const std::string program = (*folder / kProgram).string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int code = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(guardian_end);
    if (code != 0) {
        close(ends[0]);
        error = program + ": " + std::strerror(code);
        return false;
    }
    control_fd = ends[0];
    return true;
}

// Sends one line to the guardian; a guardian that has gone is started again on the next arm.
void send(const std::string& line) {
    if (control_fd < 0)
        return;
    if (::send(control_fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
        close(control_fd);
        control_fd = -1;
    }
}

}  // namespace

void enable() {
    std::lock_guard lock(guardian_mutex);
    enabled = true;
}

void arm(ProxyPorts ports) {
    std::lock_guard lock(guardian_mutex);
    if (!enabled)
        return;
    std::string error;
    if (control_fd < 0 && !spawn_guardian(error)) {
        log::error("ERROR: Could not start the proxy guardian: " + error);
        return;
    }
    send("arm " + std::to_string(ports.http) + " " + std::to_string(ports.socks) + "\n");
}

void disarm() {
    std::lock_guard lock(guardian_mutex);
    send("disarm\n");
}

}  // namespace kvq::utils::guardian
