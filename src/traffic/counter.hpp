// The arithmetic of the traffic count: the byte counters of the core's sockets, sampled about
// once a second (the sockets open then, and the final counters of those closed since), turned
// into the totals of one connection and the rates of the last interval. The core's socket on an
// inbound port receives what programs send (up) and sends what they get (down).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "traffic/socket_bytes.hpp"

namespace kvq::traffic {

struct Figures {
    std::uint64_t down_rate = 0;  // bytes a second over the last interval
    std::uint64_t up_rate = 0;
    std::uint64_t down_total = 0;  // bytes since the count began
    std::uint64_t up_total = 0;
    bool operator==(const Figures&) const = default;
};

class Counter {
  public:
    using Clock = std::chrono::steady_clock;

    // One look at the sockets. The first look's open sockets were there before the count began:
    // only what they move afterwards counts. A socket closed since the last look counts to its
    // final counters, also one never seen open; one that vanished without its news of closing
    // (the kernel's buffer was full) counts to what it last showed.
    void sample(const std::vector<SocketBytes>& open, const std::vector<SocketBytes>& closed,
                Clock::time_point at);

    Figures figures() const { return figures_; }

  private:
    struct Seen {
        SocketBytes first;  // counters when the count began, or zero for a socket opened later
        SocketBytes last;
        int missing = 0;  // looks in a row it was not in the list of open sockets
    };
    void saw_open(const SocketBytes& socket, bool before_count);
    void saw_closed(const SocketBytes& socket);
    void forget_vanished();
    void finish(const Seen& seen, const SocketBytes& final);

    bool begun_ = false;
    std::map<std::uint64_t, Seen> open_;
    std::map<std::uint64_t, int> closed_recently_;  // cookie, looks since: ignore late listings
    std::uint64_t finished_down_ = 0;
    std::uint64_t finished_up_ = 0;
    Clock::time_point last_at_{};
    Figures figures_;
};

}  // namespace kvq::traffic
