#include "real_delay/measure.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "connection/core_process.hpp"
#include "cores/core_kind.hpp"
#include "cores/proxy_ports.hpp"
#include "plumbing/atomic_file.hpp"
#include "plumbing/http_client.hpp"
#include "plumbing/logger.hpp"
#include "real_delay/in_flight.hpp"
#include "real_delay/test_config.hpp"

namespace kvq::real_delay {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMostInFlight = 1024;
constexpr int kLongestTimeoutSeconds = 60;
constexpr auto kListenDeadline = std::chrono::seconds(10);

// The fixed ports of the connected core and of the system-wide mode are never handed out.
constexpr int kReservedPorts[] = {61000, 61001, 61010, 61011};

bool reserved(int port) {
    return std::find(std::begin(kReservedPorts), std::end(kReservedPorts), port) !=
           std::end(kReservedPorts);
}

// Binds a socket to 127.0.0.1:`port` and closes it again; the port, or 0 when it could not be
// had.
int try_port(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t size = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

// The lowest port the kernel hands out for outgoing connections (Linux's default when unreadable).
int lowest_outgoing_port() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    return range >> low && low > 1024 ? low : 32768;
}

// `count` distinct loopback ports free now, each tried in turn (holding them all at once could
// take more descriptors than the process may have): downwards from just below the ports of
// outgoing connections, which the core could not bind while a connection holds one (a download
// meanwhile, the connected core's own), then upwards from the top when that is not enough.
Result<std::vector<int>> free_ports(std::size_t count) {
    constexpr int kLowest = 1025, kHighest = 65535;
    std::vector<int> ports;
    ports.reserve(count);
    const int below = lowest_outgoing_port() - 1;
    for (int port = below; port >= kLowest && ports.size() < count; --port) {
        if (!reserved(port) && try_port(port) == port)
            ports.push_back(port);
    }
    for (int port = kHighest; port > below && ports.size() < count; --port) {
        if (!reserved(port) && try_port(port) == port)
            ports.push_back(port);
    }
    if (ports.size() < count)
        return fail(std::string("no free loopback ports for the real-delay test"));
    return ports;
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// The launcher watches the first port (and the child's early exit); the core opens its
// inbounds in an order of its own, so the rest are looked at here.
bool all_listening(const std::vector<int>& ports) {
    const auto deadline = Clock::now() + kListenDeadline;
    for (int port : ports) {
        while (!accepts(port)) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return true;
}

std::optional<std::string> read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Delay time_request(const std::string& address, int port, std::chrono::milliseconds timeout) {
    http::Request request;
    request.url = address;
    request.timeout = timeout;
    request.proxy = "http://" + std::string(kLoopbackHost) + ":" + std::to_string(port);
    request.fail_on_error_status = false;
    request.headers_only = true;
    const auto start = Clock::now();
    if (!http::get(request))
        return std::nullopt;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return static_cast<std::int32_t>(std::max<long long>(ms, 1));
}

// Removes the running file however the run ends.
struct RemovedAfter {
    const std::filesystem::path& file;
    ~RemovedAfter() {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
};

}  // namespace

Settings read_settings(const Json& config) {
    Settings settings;
    const Json in_flight = member(config, "real_delay_in_flight");
    if (in_flight.is_number_integer() && in_flight.get<long long>() >= 1)
        settings.in_flight = static_cast<std::size_t>(
            std::min<long long>(in_flight.get<long long>(), kMostInFlight));
    const Json timeout = member(config, "real_delay_timeout");
    if (timeout.is_number_integer() && timeout.get<long long>() >= 1)
        settings.timeout = std::chrono::seconds(
            std::min<long long>(timeout.get<long long>(), kLongestTimeoutSeconds));
    return settings;
}

Result<void> measure(const std::vector<Target>& targets, const Run& run, const OnDelay& on_delay) {
    if (targets.empty())
        return {};
    const auto ports = free_ports(targets.size());
    if (!ports)
        return ports.problem();
    std::vector<Route> routes;
    routes.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
        routes.push_back({read_text(targets[i].server_file).value_or(""), (*ports)[i]});
    const TestConfig config = test_core_config(routes);
    routes.clear();  // the servers' credentials are not kept longer than needed

    std::vector<int> used;  // the ports the core listens on
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (config.usable[i])
            used.push_back((*ports)[i]);

    create_private_folder(run.running_file.parent_path());
    RemovedAfter removed{run.running_file};
    if (const Result<void> written = replace_file(run.running_file, config.text); !written)
        return fail("the real-delay test's running file could not be written (" +
                    written.problem().log + ")");

    CoreProcess core;
    core.find_cores_with(run.locator);
    core.keep_from_guardian();
    if (!used.empty()) {
        const cores::CoreKind& kind = cores::core_kind(CoreMode::Xray);
        const StartOutcome started = core.start(
            kind.program, kind.run_args(run.running_file.string()), {used.front()}, run.cgroup);
        if (!started)
            return started.problem();
        if (!all_listening(used)) {
            core.stop();
            return fail(std::string("the real-delay test's core did not open its ports"));
        }
    }
    std::mutex reporting;
    run_bounded(targets.size(), run.settings.in_flight, [&](std::size_t i) {
        const Delay delay = config.usable[i]
                                ? time_request(run.check_address, (*ports)[i], run.settings.timeout)
                                : std::nullopt;
        std::lock_guard lock(reporting);
        try {
            on_delay(i, delay);
        } catch (const std::exception& failure) {
            log::error(std::string("ERROR: Could not record a real delay: ") + failure.what());
        }
    });
    core.stop();
    return {};
}

}  // namespace kvq::real_delay
