// A system proxy that a dead run left pointing at our ports (after a power loss, say, when the
// guardian could not act either) would cut the whole desktop off the network. At start, while
// no other run of ours is alive, such a proxy is switched off.
#pragma once

#include <filesystem>

namespace kvq {

// Takes this run's instance lock in `data_dir` (held until the process ends) and, when it is
// the only run, switches off a proxy that still points at our ports.
void reset_stale_proxy(const std::filesystem::path& data_dir);

}  // namespace kvq
