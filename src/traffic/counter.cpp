#include "traffic/counter.hpp"

#include <algorithm>

namespace kvq::traffic {
namespace {

// How many looks a socket may be missing from the list before its news of closing is given up
// (the news comes from a kernel work queue, a moment after the socket went), and how long a
// closed socket's cookie is kept to ignore a listing made before it closed.
constexpr int kPatience = 3;

std::uint64_t moved(std::uint64_t from, std::uint64_t to) {
    return to > from ? to - from : 0;
}

std::uint64_t per_second(std::uint64_t bytes, Counter::Clock::duration interval) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(interval).count();
    return ms > 0 ? bytes * 1000 / std::uint64_t(ms) : 0;
}

}  // namespace

void Counter::sample(const std::vector<SocketBytes>& open, const std::vector<SocketBytes>& closed,
                     Clock::time_point at) {
    for (auto& [cookie, seen] : open_)
        ++seen.missing;
    for (const SocketBytes& socket : open)
        saw_open(socket, !begun_);
    if (begun_) {
        for (const SocketBytes& socket : closed)
            saw_closed(socket);
    }
    forget_vanished();

    std::uint64_t down = finished_down_, up = finished_up_;
    for (const auto& [cookie, seen] : open_) {
        down += moved(seen.first.acked, seen.last.acked);
        up += moved(seen.first.received, seen.last.received);
    }
    if (begun_) {
        figures_.down_rate = per_second(moved(figures_.down_total, down), at - last_at_);
        figures_.up_rate = per_second(moved(figures_.up_total, up), at - last_at_);
    }
    figures_.down_total = std::max(figures_.down_total, down);
    figures_.up_total = std::max(figures_.up_total, up);
    last_at_ = at;
    begun_ = true;
}

void Counter::saw_open(const SocketBytes& socket, bool before_count) {
    if (closed_recently_.contains(socket.cookie))
        return;  // listed before its news of closing came, which counted it already
    auto [entry, added] = open_.try_emplace(socket.cookie);
    Seen& seen = entry->second;
    if (added)
        seen.first = before_count ? socket : SocketBytes{socket.cookie, 0, 0};
    seen.last.received = std::max(seen.last.received, socket.received);
    seen.last.acked = std::max(seen.last.acked, socket.acked);
    seen.missing = 0;
}

void Counter::saw_closed(const SocketBytes& socket) {
    if (!closed_recently_.try_emplace(socket.cookie, 0).second)
        return;
    const auto entry = open_.find(socket.cookie);
    if (entry == open_.end())
        return finish(Seen{{socket.cookie, 0, 0}, {}, 0}, socket);
    finish(entry->second, socket);
    open_.erase(entry);
}

void Counter::finish(const Seen& seen, const SocketBytes& final) {
    finished_down_ += moved(seen.first.acked, std::max(final.acked, seen.last.acked));
    finished_up_ += moved(seen.first.received, std::max(final.received, seen.last.received));
}

void Counter::forget_vanished() {
    for (auto entry = open_.begin(); entry != open_.end();) {
        if (entry->second.missing < kPatience) {
            ++entry;
            continue;
        }
        finish(entry->second, entry->second.last);
        entry = open_.erase(entry);
    }
    for (auto entry = closed_recently_.begin(); entry != closed_recently_.end();)
        entry = ++entry->second > kPatience ? closed_recently_.erase(entry) : std::next(entry);
}

}  // namespace kvq::traffic
