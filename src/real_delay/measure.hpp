// Measuring real delays: one extra core for the whole list (never the connected one), and for
// each server one HTTPS request through that server to the connection check's address, timed
// until the answer's headers arrive.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cores/core_locator.hpp"
#include "plumbing/json.hpp"
#include "plumbing/result.hpp"

namespace kvq::real_delay {

struct Settings {
    std::size_t in_flight = 64;               // requests under way at once
    std::chrono::milliseconds timeout{5000};  // per server, the whole request
};

// The settings stored in config.json ("real_delay_in_flight": 1 to 1024, "real_delay_timeout":
// seconds, 1 to 60); a missing or unusable value keeps its default.
Settings read_settings(const Json& config);

struct Target {
    std::string server;                 // the name the list and `start` use
    std::filesystem::path server_file;  // read, never written
};

// Whole milliseconds until the answer's headers came (at least 1), or nothing: no answer
// through the server within the time limit.
using Delay = std::optional<std::int32_t>;
using OnDelay = std::function<void(std::size_t index, Delay delay)>;

struct Run {
    std::filesystem::path running_file;           // the test core's configuration while it runs
    std::optional<std::filesystem::path> cgroup;  // where the core runs (the system-wide mode's)
    cores::CoreLocator locator;
    std::string check_address;  // asked through each server
    Settings settings;
};

// Writes the running file (0600), starts the test core on it, measures every target (calling
// `on_delay` once per target, from several threads but one call at a time, as they finish),
// then stops the core and removes the file. A target whose file gives no outbound has no
// answer. Fails, with nothing measured, when the core cannot be started.
Result<void> measure(const std::vector<Target>& targets, const Run& run, const OnDelay& on_delay);

}  // namespace kvq::real_delay
