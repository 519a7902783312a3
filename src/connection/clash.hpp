// The Clash controller: the path of clash.yaml and the running mihomo core, if any.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "connection/core_process.hpp"
#include "cores/proxy_ports.hpp"

namespace kvq {

class Clash {
  public:
    Clash() = default;
    // `ports`: where clash.yaml makes mihomo listen (one mixed port).
    explicit Clash(std::filesystem::path config_file,
                   std::vector<int> ports = listening_ports(CoreMode::Clash))
        : config_file_(std::move(config_file)), ports_(std::move(ports)) {}

    const std::filesystem::path& config_file() const { return config_file_; }
    const std::vector<int>& ports() const { return ports_; }

    // Fetches the subscription's Clash answer, records auto support, rewrites clash.yaml when the
    // answer offers load balancing, and starts mihomo on it. A core recorded before keeps running
    // unmanaged (call stop first).
    StartOutcome start();

    // start()'s first half: the subscription's answer fetched and clash.yaml rewritten when it
    // offers load balancing. Done when mihomo may start, else the problem the start ends with.
    StartOutcome prepare_config();

    // Starts mihomo on `config` (clash.yaml or a file made from it), in `cgroup` when given; it
    // serves when it holds its usual port and `extra_ports`.
    StartOutcome start_file(const std::filesystem::path& config,
                            const std::vector<int>& extra_ports,
                            const std::optional<std::filesystem::path>& cgroup);

    // Kills the recorded mihomo, if any, and waits (briefly) until it has exited.
    void stop();

    const CoreProcess& core() const { return core_; }
    CoreProcess& core() { return core_; }

  private:
    std::filesystem::path config_file_ = "clash.yaml";
    std::vector<int> ports_ = listening_ports(CoreMode::Clash);
    CoreProcess core_;
};

}  // namespace kvq
