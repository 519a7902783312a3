/*
 * Switches off a desktop proxy left on one of the program's two port sets, but only once this run
 * holds an exclusive lock on a file in the data folder. If the lock cannot be had, the proxy is
 * not even looked at.
 */
#include "app/stale_proxy.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/logger.hpp"
#include "utils/proxy_state.hpp"
#include "utils/system_proxy.hpp"

namespace kvq {
namespace {

constexpr const char* kInstanceLock = ".instance.lock";

// True when no other run holds the lock; the descriptor stays open for the process's life.
bool only_running_instance(const std::filesystem::path& data_dir) {
    const std::filesystem::path path = data_dir / kInstanceLock;
    // Close-on-exec keeps the lock out of programs started later, which could otherwise hold it
    // after this process ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        log::error("ERROR: Could not open the instance lock: " + std::string(std::strerror(errno)));
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;
}

}  // namespace

void reset_stale_proxy(const std::filesystem::path& data_dir) {
    if (!only_running_instance(data_dir))
        return;
    const auto current = utils::manual_loopback_proxy();
    // A proxy with other ports is left as it is.
    if (current != utils::kXrayProxyPorts && current != utils::kClashProxyPorts)
        return;
    log::info("The system proxy still points at our ports from an earlier run; switching it off");
    utils::unset_proxy();
}

}  // namespace kvq
