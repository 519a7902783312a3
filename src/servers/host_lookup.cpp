#include "servers/host_lookup.hpp"

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "plumbing/logger.hpp"

namespace kvq::servers {
namespace {

using Clock = std::chrono::steady_clock;

// Expects AF_INET or AF_INET6, since whatever is not AF_INET is read as IPv6; lookup_addresses
// filters out other families first. The bytes are copied in network order, as asio expects them,
// and the IPv6 scope id is kept because link-local addresses are ambiguous without it.
asio::ip::address to_address(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        asio::ip::address_v4::bytes_type bytes;
        static_assert(sizeof bytes == sizeof v4->sin_addr);
        std::memcpy(bytes.data(), &v4->sin_addr, bytes.size());
        return asio::ip::address_v4(bytes);
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    asio::ip::address_v6::bytes_type bytes;
    static_assert(sizeof bytes == sizeof v6->sin6_addr);
    std::memcpy(bytes.data(), &v6->sin6_addr, bytes.size());
    return asio::ip::address_v6(bytes, v6->sin6_scope_id);
}

// Threads only ever block in getaddrinfo, so a small stack is plenty and many can exist.
constexpr std::size_t kThreadStack = 512 * 1024;
// A ceiling against runaway thread creation; far above what a server list needs.
constexpr std::size_t kMaxThreads = 1024;
// An idle thread waits this long for more work before it ends.
constexpr auto kIdleLinger = std::chrono::seconds(10);

class LookupPool final : public HostLookup {
  public:
    explicit LookupPool(BlockingLookup lookup) : lookup_(std::move(lookup)) {}
    // The threads are detached and cannot be joined, so the count reaching zero stands in for a
    // join. Hosts still queued are worked off first, because a worker ends only once the queue is
    // empty.
    ~LookupPool() override {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        gone_.wait(lock, [this] { return threads_ == 0; });
    }
    LookupPool(const LookupPool&) = delete;
    LookupPool& operator=(const LookupPool&) = delete;

    void resolve(const std::string& host, Clock::time_point deadline, LookupDone done) override {
        std::lock_guard lock(mutex_);
        // fresh is true only when the host had no entry, which also keeps a host from being in the
        // queue twice.
        auto [entry, fresh] = pending_.try_emplace(host);
        entry->second.push_back({deadline, std::move(done)});
        if (!fresh)
            return;  // joins the lookup already queued or running
        queue_.push_back(host);
        // A notified thread counts as idle until it wakes, but its host is then still queued, so
        // the two sizes compare fairly. With one idle thread, the first request gives 1 >= 1 and
        // wakes it; a second before it wakes gives 1 >= 2, so a thread is started. A new thread
        // needs no notification, as it checks the queue before it sleeps.
        if (idle_ >= queue_.size() || threads_ >= kMaxThreads || !start_thread()) {
            wake_.notify_one();
        }
    }

  private:
    struct Waiter {
        Clock::time_point deadline;
        LookupDone done;
    };

    // Called with the lock held.
    bool start_thread() {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, kThreadStack);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        const int error = pthread_create(&thread, &attributes, &LookupPool::thread_main, this);
        pthread_attr_destroy(&attributes);
        if (error != 0)
            return false;
        // Counted while the caller holds the lock, so the new thread, which locks first, cannot
        // lower the count before it is raised.
        ++threads_;
        return true;
    }

    static void* thread_main(void* self) {
        static_cast<LookupPool*>(self)->work();
        return nullptr;
    }

    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            ++idle_;
            // False only when the linger time ran out with an empty queue and no stop request.
            const bool has_work =
                wake_.wait_for(lock, kIdleLinger, [this] { return !queue_.empty() || stopping_; });
            --idle_;
            if (!has_work || queue_.empty())
                break;
            std::string host = std::move(queue_.front());
            queue_.pop_front();
            // One waiter with time left is enough to run the lookup, and its result then goes to
            // all of the host's waiters.
            const bool wanted = anyone_waiting(host);
            lock.unlock();
            Addresses addresses = wanted ? run_lookup(host) : Addresses{};
            lock.lock();
            // Taking the waiters and erasing the entry under one lock means a later request for
            // this host finds no entry and queues a new lookup.
            auto waiters = std::move(pending_[host]);
            pending_.erase(host);
            // Callbacks run unlocked, so one may call resolve again without deadlocking.
            lock.unlock();
            for (Waiter& waiter : waiters)
                deliver(waiter, addresses);
            lock.lock();
        }
        --threads_;
        // Notified with the lock held, so the destructor cannot go on to destroy the condition
        // variable during this call.
        gone_.notify_all();
    }

    // A std::exception from the lookup becomes an empty result, so the waiters are still answered.
    Addresses run_lookup(const std::string& host) {
        try {
            return lookup_(host);
        } catch (const std::exception& error) {
            log::error(std::string("ERROR: Name lookup failed: ") + error.what());
            return {};
        }
    }

    // Called with the lock held.
    bool anyone_waiting(const std::string& host) {
        const auto now = Clock::now();
        for (const Waiter& waiter : pending_[host]) {
            if (waiter.deadline > now)
                return true;
        }
        return false;
    }

    // Catches per waiter, so a callback that throws a std::exception does not keep the next ones
    // from their answer.
    static void deliver(Waiter& waiter, const Addresses& addresses) {
        try {
            waiter.done(addresses);
        } catch (const std::exception& error) {
            log::error(std::string("ERROR: Could not deliver a name lookup: ") + error.what());
        }
    }

    // Called without the lock from several threads at once, so the callable must allow parallel
    // calls.
    const BlockingLookup lookup_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable gone_;
    bool stopping_ = false;
    std::deque<std::string> queue_;
    std::map<std::string, std::vector<Waiter>> pending_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
};

}  // namespace

Addresses lookup_addresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    Addresses addresses;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0)
        return addresses;
    for (const addrinfo* item = list; item; item = item->ai_next) {
        if (item->ai_family == AF_INET || item->ai_family == AF_INET6) {
            addresses.push_back(to_address(item->ai_addr));
        }
    }
    ::freeaddrinfo(list);
    return addresses;
}

std::unique_ptr<HostLookup> make_lookup_pool(BlockingLookup lookup) {
    return std::make_unique<LookupPool>(std::move(lookup));
}

HostLookup& system_host_lookup() {
    // Never destroyed: its threads may still be in a lookup while the process ends.
    static HostLookup* pool = make_lookup_pool(lookup_addresses).release();
    return *pool;
}

}  // namespace kvq::servers
