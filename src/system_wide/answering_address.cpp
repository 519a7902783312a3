/*
 * Finds which of a host's IPv4 addresses is the first to accept a TCP connection.
 * answering_ipv4_of resolves the name and, given several addresses and a valid port, passes them
 * to first_accepting, whose Race starts non-blocking connects one after another and waits for them
 * together with poll, in the calling thread. Race owns the sockets and closes them, the winner's
 * too: only an index comes back, not a connection.
 */
#include "system_wide/answering_address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kvq::system_wide {
namespace {

using Clock = std::chrono::steady_clock;

// `index` is the place in the endpoint list, kept here because running_ shrinks as attempts end.
struct Attempt {
    int fd;
    std::size_t index;
    Clock::time_point gives_up;
};

// A non-blocking connect under way (or done at once); -1 when it failed at once.
int start_connect(const sockaddr_in& endpoint, const OpenSocket& open_socket) {
    const int fd = open_socket ? open_socket(AF_INET)
                               : socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // A socket from `open_socket` must be non-blocking, or connect would hold up the whole race.
    // It is ours to close from here on.
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0 ||
        errno == EINPROGRESS)
        return fd;
    close(fd);
    return -1;
}

// Poll also wakes for a refused connect, so SO_ERROR has to tell how it ended: 0 when accepted,
// else an errno such as ECONNREFUSED.
bool accepted(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// The cast drops the fraction, so 1 is added: 249.6 ms left gives 250, and poll does not wake just
// too early. A moment 5 ms ago gives -4, raised to 0, since poll takes a negative timeout as no
// limit.
int milliseconds_until(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
    return int(std::max<long long>(left.count() + 1, 0));
}

class Race {
  public:
    Race(const std::vector<sockaddr_in>& endpoints, const Pacing& pacing,
         const OpenSocket& open_socket)
        : endpoints_(endpoints),
          pacing_(pacing),
          open_socket_(open_socket),
          count_(std::min(endpoints.size(), kMostAddressesTried)) {}
    ~Race() {
        for (const Attempt& attempt : running_)
            close(attempt.fd);
    }
    Race(const Race&) = delete;
    Race& operator=(const Race&) = delete;

    std::optional<std::size_t> run() {
        for (;;) {
            start_due();
            // Checked after start_due, which can use up the last addresses without leaving an
            // attempt running when they fail at once.
            if (running_.empty() && next_ == count_)
                return std::nullopt;
            if (const auto winner = wait_for_one())
                return winner;
        }
    }

  private:
    void start_due() {
        while (next_ < count_ && Clock::now() >= next_start_) {
            const int fd = start_connect(endpoints_[next_], open_socket_);
            const auto now = Clock::now();
            if (fd >= 0)
                running_.push_back({fd, next_, now + pacing_.per_address});
            // An address that fails at once makes the next one due now, so the loop goes straight
            // on to it.
            next_start_ = fd >= 0 ? now + pacing_.stagger : now;
            ++next_;
        }
    }

    // Waits until an attempt ends, gives up, or the next is due: the index of one accepted.
    std::optional<std::size_t> wait_for_one() {
        // max() does not reach milliseconds_until: with no address left, run() waits only while an
        // attempt is running, and its gives_up is earlier.
        Clock::time_point wake = next_ < count_ ? next_start_ : Clock::time_point::max();
        std::vector<pollfd> watched;
        for (const Attempt& attempt : running_) {
            watched.push_back({attempt.fd, POLLOUT, 0});
            wake = std::min(wake, attempt.gives_up);
        }
        // An interrupted poll leaves every revents at 0, so the loop below then only drops
        // attempts that are out of time.
        if (poll(watched.data(), watched.size(), milliseconds_until(wake)) < 0 && errno != EINTR)
            return std::nullopt;
        std::vector<Attempt> still;
        std::optional<std::size_t> winner;
        // Goes on past a winner: leaving early would keep its closed descriptor in running_, for
        // the destructor to close again. If two were accepted in one poll, the one started first
        // wins.
        for (std::size_t i = 0; i < running_.size(); ++i) {
            const Attempt& attempt = running_[i];
            const bool ended = watched[i].revents != 0;
            if (ended && !winner && accepted(attempt.fd))
                winner = attempt.index;
            if (ended || Clock::now() >= attempt.gives_up) {
                close(attempt.fd);
                if (!winner)
                    next_start_ = Clock::now();  // a failed address lets the next go at once
            } else {
                still.push_back(attempt);
            }
        }
        running_ = std::move(still);
        return winner;
    }

    // A reference, like open_socket_: the caller's arguments must outlive the Race.
    const std::vector<sockaddr_in>& endpoints_;
    const Pacing pacing_;
    const OpenSocket& open_socket_;
    const std::size_t count_;
    std::size_t next_ = 0;
    Clock::time_point next_start_ = Clock::now();
    std::vector<Attempt> running_;
};

}  // namespace

std::optional<std::size_t> first_accepting(const std::vector<sockaddr_in>& endpoints,
                                           const Pacing& pacing, const OpenSocket& open_socket) {
    return Race(endpoints, pacing, open_socket).run();
}

std::vector<std::string> system_ipv4_addresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo lists an address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) &&
            std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

std::optional<std::string> answering_ipv4_of(const std::string& host, int port,
                                             const OpenSocket& open_socket) {
    const std::vector<std::string> addresses = system_ipv4_addresses(host);
    if (addresses.empty())
        return std::nullopt;
    // The port is checked before it is narrowed to 16 bits below, where 65537 would become 1.
    if (addresses.size() == 1 || port < 1 || port > 65535)
        return addresses.front();
    // Same order as `addresses`, so the winner's index fits both lists.
    std::vector<sockaddr_in> endpoints;
    for (const std::string& address : addresses) {
        sockaddr_in endpoint{};
        endpoint.sin_family = AF_INET;
        endpoint.sin_port = htons(std::uint16_t(port));
        inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr);
        endpoints.push_back(endpoint);
    }
    const auto winner = first_accepting(endpoints, {}, open_socket);
    return addresses[winner.value_or(0)];
}

}  // namespace kvq::system_wide
