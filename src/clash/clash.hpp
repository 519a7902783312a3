// The Clash controller: the path of clash.yaml and the running mihomo core, if any.
#pragma once

#include <filesystem>

#include "core/guarded.hpp"

namespace kvq {

class Clash {
public:
    Clash() = default;
    explicit Clash(std::filesystem::path config_file) : path_(std::move(config_file)) {}

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_ = "clash.yaml";
};

// The one Clash controller of the process; never held together with XRAY.
extern Guarded<Clash> CLASH;

}  // namespace kvq
