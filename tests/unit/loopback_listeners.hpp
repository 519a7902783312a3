// Loopback endpoints for delay tests: listeners that accept, ports that refuse, and listeners
// whose accept queue is full so new connections get no answer at all.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kvq::testing {

class Descriptors {
  public:
    Descriptors() = default;
    Descriptors(const Descriptors&) = delete;
    Descriptors& operator=(const Descriptors&) = delete;
    ~Descriptors() {
        for (int fd : fds_)
            ::close(fd);
    }
    int add(int fd) {
        if (fd < 0)
            throw std::runtime_error("socket call failed");
        fds_.push_back(fd);
        return fd;
    }
    const std::vector<int>& all() const { return fds_; }

  private:
    std::vector<int> fds_;
};

inline sockaddr_in loopback(const std::string& address, std::uint16_t port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    return where;
}

// A TCP socket bound to `address` on a free port.
inline int bound_socket(Descriptors& owner, const std::string& address) {
    int fd = owner.add(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in where = loopback(address, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        throw std::runtime_error("bind failed");
    }
    return fd;
}

inline std::uint16_t port_of(int fd) {
    sockaddr_in where{};
    socklen_t size = sizeof where;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
    return ntohs(where.sin_port);
}

// Listeners on 127.0.0.1 that accept every connection and close it at once, served by one thread.
class AcceptingListeners {
  public:
    explicit AcceptingListeners(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            int fd = bound_socket(fds_, "127.0.0.1");
            if (::listen(fd, SOMAXCONN) != 0)
                throw std::runtime_error("listen failed");
            ports_.push_back(port_of(fd));
        }
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { serve(); });
    }
    ~AcceptingListeners() {
        std::uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(stop_);
    }
    const std::vector<std::uint16_t>& ports() const { return ports_; }

  private:
    void serve() {
        std::vector<pollfd> watched{{stop_, POLLIN, 0}};
        for (int fd : fds_.all())
            watched.push_back({fd, POLLIN, 0});
        while (::poll(watched.data(), watched.size(), -1) >= 0 && !(watched[0].revents & POLLIN)) {
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (!(watched[i].revents & POLLIN))
                    continue;
                int client = ::accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    ::close(client);
            }
        }
    }

    Descriptors fds_;
    std::vector<std::uint16_t> ports_;
    int stop_ = -1;
    std::thread thread_;
};

// Ports held by sockets that are bound but not listening: every connection is refused.
class RefusingPorts {
  public:
    explicit RefusingPorts(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            ports_.push_back(port_of(bound_socket(fds_, "127.0.0.1")));
    }
    const std::vector<std::uint16_t>& ports() const { return ports_; }

  private:
    Descriptors fds_;
    std::vector<std::uint16_t> ports_;
};

// Listeners whose accept queue is filled and never served: the kernel drops every further
// connection attempt, so a client waits without an answer.
class SilentListeners {
  public:
    explicit SilentListeners(std::size_t count, const std::string& address = "127.0.0.1")
        : address_(address) {
        for (std::size_t i = 0; i < count; ++i) {
            int fd = bound_socket(fds_, address);
            if (::listen(fd, 0) != 0)
                throw std::runtime_error("listen failed");
            ports_.push_back(port_of(fd));
            fill_queue(ports_.back());
        }
    }
    const std::vector<std::uint16_t>& ports() const { return ports_; }
    const std::string& address() const { return address_; }

  private:
    // Connects until one attempt is left hanging: the queue is then full.
    void fill_queue(std::uint16_t port) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            int fd = fds_.add(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            sockaddr_in where = loopback(address_, port);
            ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
            pollfd wait{fd, POLLOUT, 0};
            if (::poll(&wait, 1, 50) == 0)
                return;
        }
        throw std::runtime_error("could not fill the accept queue");
    }

    std::string address_;
    Descriptors fds_;
    std::vector<std::uint16_t> ports_;
};

}  // namespace kvq::testing
