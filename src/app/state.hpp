// Process-wide state shared by the commands. XRAY and CLASH live beside their controllers
// (xray/xray.hpp, clash/clash.hpp); the path of config.json lives in the configuration store.
#pragma once

#include <filesystem>

#include "core/guarded.hpp"

namespace kvq {

inline constexpr const char* kAppIdentifier = "com.kvq.dev";

// The data folder; empty until start-up sets it.
extern Guarded<std::filesystem::path> APP_DIR;

// A copy of the data folder path, taken under its lock.
std::filesystem::path app_dir();

}  // namespace kvq
