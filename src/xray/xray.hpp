// The Xray controller: the servers folder and the running xray core, if any.
#pragma once

#include <filesystem>

#include "core/guarded.hpp"

namespace kvq {

class Xray {
public:
    Xray() = default;
    explicit Xray(std::filesystem::path servers_dir) : path_(std::move(servers_dir)) {}

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The one Xray controller of the process; hold its mutex across a whole import, start or stop.
extern Guarded<Xray> XRAY;

}  // namespace kvq
