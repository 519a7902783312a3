// The Xray controller: the servers folder and the running xray core, if any.
#pragma once

#include <filesystem>
#include <string>

#include "core/core_process.hpp"
#include "core/guarded.hpp"

namespace kvq {

class Xray {
  public:
    Xray() = default;
    explicit Xray(std::filesystem::path servers_dir) : path_(std::move(servers_dir)) {}

    const std::filesystem::path& path() const { return path_; }

    // Starts xray on the server file `name`.json in the servers folder. Success means the process
    // was started; a core recorded before keeps running unmanaged (call stop first).
    bool run(const std::string& name);

    // Kills the recorded core, if any, without waiting for it.
    void stop();

    const CoreProcess& core() const { return core_; }

  private:
    std::filesystem::path path_;
    CoreProcess core_;
};

// The one Xray controller of the process; hold its mutex across a whole import, start or stop.
extern Guarded<Xray> XRAY;

}  // namespace kvq
