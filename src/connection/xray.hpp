// The Xray controller: the servers folder and the running xray core, if any.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "connection/core_process.hpp"
#include "cores/proxy_ports.hpp"

namespace kvq {

class Xray {
  public:
    Xray() = default;
    // `ports`: where the core's configuration makes it listen (the server files' SOCKS and HTTP).
    explicit Xray(std::filesystem::path servers_dir,
                  std::vector<int> ports = listening_ports(CoreMode::Xray))
        : servers_dir_(std::move(servers_dir)), ports_(std::move(ports)) {}

    const std::filesystem::path& servers_dir() const { return servers_dir_; }
    const std::vector<int>& ports() const { return ports_; }

    // Starts xray on the server file `name`.json in the servers folder. Success means the core
    // serves on its ports; a core recorded before keeps running unmanaged (call stop first).
    StartOutcome start(const std::string& name);

    // The server file of `name`, or why there is none (logged).
    Result<std::filesystem::path> server_file(const std::string& name) const;

    // Starts xray on `config` (a server file or a file made from it), in `cgroup` when given; it
    // serves when it holds its usual ports and `extra_ports`.
    StartOutcome start_file(const std::filesystem::path& config,
                            const std::vector<int>& extra_ports,
                            const std::optional<std::filesystem::path>& cgroup);

    // Kills the recorded core, if any, and waits (briefly) until it has exited.
    void stop();

    const CoreProcess& core() const { return core_; }
    CoreProcess& core() { return core_; }

  private:
    std::filesystem::path servers_dir_;
    std::vector<int> ports_;
    CoreProcess core_;
};

}  // namespace kvq
