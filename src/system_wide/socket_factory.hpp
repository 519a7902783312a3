// Sockets made in the proxy core's cgroup, for the program's own connections that must go out
// directly while all programs go through the VPN: the delay probes measure how long a
// connection to each server takes, and a redirected connection would stand at once on
// loopback. A socket belongs to the cgroup of the process that makes it, for its whole life, so
// a small child process placed in that cgroup makes them and hands them over.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "plumbing/result.hpp"

namespace kvq::system_wide {

class SocketFactory {
  public:
    // Forks the child into `cgroup`; a problem with the reason in its log.
    static Result<std::unique_ptr<SocketFactory>> start(const std::filesystem::path& cgroup);
    ~SocketFactory();  // the child ends
    SocketFactory(const SocketFactory&) = delete;
    SocketFactory& operator=(const SocketFactory&) = delete;

    // A new non-blocking, close-on-exec TCP socket of `family` (AF_INET or AF_INET6), or -1 with
    // errno set.
    int open_tcp(int family);

  private:
    SocketFactory(pid_t pid, int channel) : pid_(pid), channel_(channel) {}
    std::mutex mutex_;
    pid_t pid_;
    int channel_;  // our end of the socket pair
};

}  // namespace kvq::system_wide
