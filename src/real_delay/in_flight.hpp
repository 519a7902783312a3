// Runs many pieces of work with a fixed number of them at once: the real-delay test keeps at most
// that many requests in flight, so the user's router and the carrier's NAT are not flooded.
#pragma once

#include <cstddef>
#include <functional>

namespace kvq::real_delay {

// Calls `work(i)` once for every i below `count`, in order of i as places come free, on at most
// `limit` threads of its own (a limit of 0 counts as 1), and returns when every call has. `work`
// must not throw.
void run_bounded(std::size_t count, std::size_t limit,
                 const std::function<void(std::size_t)>& work);

}  // namespace kvq::real_delay
