/*
 * Holds the connection's decisions as pure functions: what a phase allows, where a lost core leads
 * and how long to wait before a restart. They change no state, so the caller must carry out the
 * result.
 */
#include "connection/phase.hpp"

#include <algorithm>
#include <array>

namespace kvq::connection {

Allows allows(Phase phase, bool system_wide, bool kill_switch) {
    const Table served = system_wide ? Table::Redirect : Table::None;
    switch (phase) {
        case Phase::Serving:
            return {true, served};
        case Phase::Switching:
            // Blocking needs both settings: without the system-wide mode there is no table,
            // whatever the kill switch says.
            return {true, system_wide && kill_switch ? Table::Block : served};
        case Phase::Blocked:
            return {true, Table::Block};
        case Phase::Off:
        case Phase::Connecting:
        case Phase::Lost:
            break;
    }
    return {false, Table::None};
}

const char* name_of(Phase phase) {
    switch (phase) {
        case Phase::Off:
            return "off";
        case Phase::Connecting:
            return "connecting";
        case Phase::Serving:
            return "serving";
        case Phase::Switching:
            return "switching";
        case Phase::Lost:
            return "lost";
        case Phase::Blocked:
            break;
    }
    return "blocked";
}

Phase after_core_lost(bool kill_switch, bool helper_there) {
    return kill_switch && helper_there ? Phase::Blocked : Phase::Lost;
}

std::chrono::milliseconds restart_pause(int attempt) {
    using std::chrono::milliseconds;
    constexpr std::array kPauses{milliseconds(200), milliseconds(500), milliseconds(1000),
                                 milliseconds(2000)};
    constexpr milliseconds kLongest{5000};
    // Attempts below 1 count as the first, which keeps the unsigned index from wrapping. Attempt 4
    // gives 2000 ms, attempt 5 and later 5000 ms.
    const auto index = std::size_t(std::max(attempt, 1) - 1);
    return index < kPauses.size() ? kPauses[index] : kLongest;
}

}  // namespace kvq::connection
