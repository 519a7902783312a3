// The real-delay test of the whole server list, as the commands run it: one run at a time, its
// progress and results as `real_delay` events, and the last delay of each server kept in memory
// for the server list's records.
//
// Events (payloads):
//   {"running": true,  "done": 0, "total": N}                       the run has started
//   {"running": true,  "done": K, "total": N, "server": NAME,
//    "delay_ms": MS | null}                                         one server measured
//   {"running": false, "done": K, "total": N}                       the run has ended
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "plumbing/events.hpp"
#include "plumbing/json.hpp"
#include "plumbing/result.hpp"
#include "real_delay/measure.hpp"

namespace kvq::real_delay {

inline constexpr const char* kEvent = "real_delay";

// The last delay measured for each server, by name, for the process's life.
class LastDelays {
  public:
    static LastDelays& shared();

    void put(const std::string& server, Delay delay);
    // Gives each record of `list` (the server list's form) its member "real_delay": whole
    // milliseconds, or null when the server did not answer; records never measured get none.
    void annotate(Json& list) const;

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Delay> delays_;
};

// The name a record of the server list is known by: its "server" member, else its domain.
std::string record_name(const Json& record);

struct Places {
    std::filesystem::path servers_dir;            // NAME.json for each server
    std::filesystem::path running_file;           // the test core's file while it runs
    std::filesystem::path cores_dir;              // the data folder's own cores
    std::optional<std::filesystem::path> cgroup;  // the core's, while all programs go through it
    std::string check_address;
};

// Measures every server of the configuration with the stored settings, then answers with the
// server list (each record with its "real_delay"). Fails at once while another run is under
// way, and when the test core cannot be started.
Result<Json> test_real_delays(const Places& places, const events::Channel& events);

}  // namespace kvq::real_delay
