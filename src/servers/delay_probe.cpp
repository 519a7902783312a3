#include "servers/delay_probe.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "plumbing/logger.hpp"
#include "plumbing/task_runtime.hpp"
#include "service_endpoints.hpp"

namespace kvq::servers {
namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

constexpr Speed kFailed = -1;

// Lookup answers come from pool threads; they reach the loop only while it exists.
struct Mailbox {
    std::mutex mutex;
    asio::io_context* io = nullptr;
};

// Descriptors the probes leave to the rest of the program (configuration store, HTTP requests,
// companion programs), so that other commands keep working while thousands of probes wait.
constexpr rlim_t kDescriptorReserve = 64;
// How often probes waiting for a descriptor look again when none of their own frees one.
constexpr auto kParkedRetry = std::chrono::milliseconds(20);

// The lowest descriptor number probes may not hold. Descriptors are handed out lowest first, so
// a socket numbered at or above it means the reserve is being eaten into.
int probe_descriptor_ceiling() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<int>::max();
    const rlim_t reserve = std::min(kDescriptorReserve, limit.rlim_cur / 4);
    return static_cast<int>(
        std::min<rlim_t>(limit.rlim_cur - reserve, std::numeric_limits<int>::max()));
}

// asio reports system errors in a category of its own, so compare the values.
bool out_of_descriptors(const std::error_code& error) {
    return error.category() == asio::error::get_system_category() &&
           (error.value() == EMFILE || error.value() == ENFILE);
}

class ProbeBatch {
  public:
    ProbeBatch(std::int32_t timeout_seconds, const ProbeResult& on_result, HostLookup& lookup,
               const OpenSocket& open_socket)
        : timeout_seconds_(timeout_seconds),
          on_result_(on_result),
          lookup_(lookup),
          open_socket_(open_socket) {
        mailbox_->io = &io_;
    }
    ~ProbeBatch() {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->io = nullptr;
    }
    ProbeBatch(const ProbeBatch&) = delete;
    ProbeBatch& operator=(const ProbeBatch&) = delete;

    void run(const std::vector<ProbeTarget>& targets) {
        start_ = Clock::now();
        deadline_ = start_ + std::chrono::seconds(std::max(timeout_seconds_, 0));
        remaining_ = targets.size();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            probes_.push_back(std::make_unique<Probe>(io_, i, targets[i].port));
        }
        if (timeout_seconds_ <= 0) {
            for (auto& probe : probes_)
                finish(*probe, kFailed);
            return;
        }
        timer_.expires_at(deadline_);
        timer_.async_wait([this](const std::error_code& error) {
            if (!error)
                fail_unfinished();
        });
        for (std::size_t i = 0; i < targets.size(); ++i)
            start(*probes_[i], targets[i].domain);
        run_loop();
    }

  private:
    struct Probe {
        Probe(asio::io_context& io, std::size_t index, std::uint16_t port)
            : index(index), port(port), socket(io) {}
        std::size_t index;
        std::uint16_t port;
        Addresses addresses;
        std::size_t next = 0;  // the address to try next
        bool done = false;
        tcp::socket socket;
    };

    void start(Probe& probe, const std::string& domain) {
        if (domain == service::kInfoEntryDomain)
            return finish(probe, kFailed);
        std::error_code not_literal;
        auto literal = asio::ip::make_address(domain, not_literal);
        if (!not_literal)
            return resolved(probe, {literal});
        lookup_.resolve(domain, deadline_,
                        [this, mailbox = mailbox_, probe = &probe](Addresses addresses) {
                            std::lock_guard lock(mailbox->mutex);
                            if (!mailbox->io)
                                return;
                            asio::post(*mailbox->io, [this, probe, addresses]() mutable {
                                resolved(*probe, std::move(addresses));
                            });
                        });
    }

    void resolved(Probe& probe, Addresses addresses) {
        if (probe.done)
            return;
        probe.addresses = std::move(addresses);
        attempt(probe);
    }

    // Tries the addresses in the resolver's order, one at a time.
    void attempt(Probe& probe) {
        while (probe.next < probe.addresses.size()) {
            const tcp::endpoint endpoint(probe.addresses[probe.next], probe.port);
            std::error_code error;
            open(probe.socket, endpoint.protocol(), error);
            if (!error && probe.socket.native_handle() >= descriptor_ceiling_) {
                probe.socket.close(error);
                return park(probe);
            }
            if (out_of_descriptors(error)) {
                // Wait for another probe to give its descriptor back rather than fail a server
                // that may well answer.
                return park(probe);
            }
            ++probe.next;
            if (error)
                continue;
            probe.socket.async_connect(endpoint, [this, &probe](const std::error_code& error) {
                connected(probe, error);
            });
            return;
        }
        finish(probe, kFailed);
    }

    void open(tcp::socket& socket, const tcp& protocol, std::error_code& error) {
        if (!open_socket_)
            return (void)socket.open(protocol, error);
        const int fd = open_socket_(protocol.family());
        if (fd < 0)
            error = std::error_code(errno, asio::error::get_system_category());
        else
            socket.assign(protocol, fd, error);
    }

    void connected(Probe& probe, const std::error_code& error) {
        if (probe.done)
            return;
        if (!error)
            return finish(probe, elapsed_speed());
        std::error_code ignored;
        probe.socket.close(ignored);
        attempt(probe);
    }

    Speed elapsed_speed() const {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
        // A connection under a millisecond still counts as measured (0 would mean "not tested").
        return static_cast<Speed>(std::clamp<long long>(ms, 1, 32767));
    }

    // Probes that ran out of time keep their sockets until the batch closes them, after the
    // answer has gone out.
    enum class SocketClose { Now, WithBatch };
    void finish(Probe& probe, Speed speed, SocketClose close = SocketClose::Now) {
        probe.done = true;
        if (close == SocketClose::Now) {
            std::error_code ignored;
            probe.socket.close(ignored);
        }
        try {
            on_result_(probe.index, speed);
        } catch (const std::exception& error) {
            log::error(std::string("ERROR: Could not record a server test: ") + error.what());
        }
        if (--remaining_ == 0) {
            timer_.cancel();
            retry_timer_.cancel();
            io_.stop();
        }
        if (!expired_)
            retry_parked();
    }

    void park(Probe& probe) {
        parked_.push_back(&probe);
        if (retry_armed_)
            return;
        // Descriptors may also come free outside this batch (another test, a finished command).
        retry_armed_ = true;
        retry_timer_.expires_after(kParkedRetry);
        retry_timer_.async_wait([this](const std::error_code& error) {
            retry_armed_ = false;
            if (!error && !expired_)
                retry_parked();
        });
    }

    void retry_parked() {
        if (retrying_)
            return;  // the outer call keeps going
        retrying_ = true;
        while (!parked_.empty()) {
            Probe* probe = parked_.front();
            parked_.pop_front();
            if (probe->done)
                continue;
            const std::size_t before = parked_.size();
            attempt(*probe);
            if (parked_.size() > before)
                break;  // still no descriptor free
        }
        retrying_ = false;
    }

    void fail_unfinished() {
        expired_ = true;
        for (auto& probe : probes_) {
            if (!probe->done)
                finish(*probe, kFailed, SocketClose::WithBatch);
        }
    }

    void run_loop() {
        while (true) {
            try {
                io_.run();
                break;
            } catch (const std::exception& error) {
                log::error(std::string("ERROR: Server test failed: ") + error.what());
                io_.restart();
            }
        }
        fail_unfinished();  // every target gets its answer, whatever happened above
    }

    const std::int32_t timeout_seconds_;
    const ProbeResult& on_result_;
    HostLookup& lookup_;
    const OpenSocket open_socket_;  // not used once run() has returned
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    Clock::time_point start_;
    Clock::time_point deadline_;
    std::size_t remaining_ = 0;
    const int descriptor_ceiling_ = probe_descriptor_ceiling();
    bool retrying_ = false;
    bool retry_armed_ = false;
    bool expired_ = false;
    // Declared before what uses it, so sockets and the timer go first.
    asio::io_context io_{1};
    asio::steady_timer timer_{io_};
    asio::steady_timer retry_timer_{io_};
    std::vector<std::unique_ptr<Probe>> probes_;
    std::deque<Probe*> parked_;
};

}  // namespace

void probe_servers(const std::vector<ProbeTarget>& targets, std::int32_t timeout_seconds,
                   const ProbeResult& on_result, HostLookup& lookup,
                   const OpenSocket& open_socket) {
    if (targets.empty())
        return;
    auto batch = std::make_shared<ProbeBatch>(timeout_seconds, on_result, lookup, open_socket);
    batch->run(targets);
    // Closing thousands of sockets left waiting takes a while; do it off the caller's thread so
    // the answer is not held up (or here, when no thread can be had).
    if (!TaskRuntime::shared().spawn([batch]() mutable { batch.reset(); }))
        batch.reset();
}

Speed ping_test_server(const std::string& domain, std::uint16_t port,
                       std::int32_t timeout_seconds) {
    Speed speed = kFailed;
    probe_servers({{domain, port}}, timeout_seconds,
                  [&speed](std::size_t, Speed result) { speed = result; });
    return speed;
}

}  // namespace kvq::servers
