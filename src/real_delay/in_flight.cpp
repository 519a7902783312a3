/*
 * Shares the indexes below a count among threads through one atomic counter: each thread takes the
 * next index when its last call returns. The calling thread works alongside those it starts, so
 * the work gets done even when none can be started.
 */
#include "real_delay/in_flight.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kvq::real_delay {

void run_bounded(std::size_t count, std::size_t limit,
                 const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto take_until_done = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    const std::size_t threads = std::min(std::max<std::size_t>(limit, 1), count);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    // Counts from 1 because the caller is the first thread: a limit of 64 with a count of 10
    // starts 9.
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(take_until_done);
        } catch (const std::system_error&) {
            break;  // fewer threads than asked: the ones running share the rest
        }
    }
    take_until_done();
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace kvq::real_delay
