/*
 * Starts real proxy cores on loopback ports and checks that the connection's shut_down() ends
 * them, in the right order. Each test picks a free port, writes a core configuration that listens
 * on it, starts the core and waits until the port accepts connections. Only then does it shut
 * down, wait for the port to close and read the order of the steps from the log. PATH is cut down
 * for the duration, so that resetting the proxy leaves the desktop alone.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "connection/connection.hpp"
#include "temp_app.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Tries a real connection, so true means that something is listening now. A refused connection, or
// a socket that could not be created, counts as closed.
bool port_open(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

// Binding to port 0, left by the zeroed address, makes the kernel choose a free port, and
// getsockname reads back which. The socket is closed again so that the core can bind the same
// number.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Polls up to 400 times with 25 ms between tries, about ten seconds in all, because cores need
// time both to start listening and to go away.
bool wait_for(bool want_open, int port) {
    for (int i = 0; i < 400; ++i) {
        if (port_open(port) == want_open)
            return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

// Answers one HTTP request with `body`, on a free loopback port.
class OneShotHttp {
  public:
    // The socket is bound and listening before the thread starts. So url() is valid as soon as the
    // constructor returns, and a client that connects before accept() runs waits in the queue.
    explicit OneShotHttp(std::string body) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, body = std::move(body)] {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            char request[4096];
            (void)!::read(client, request, sizeof request);
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
            (void)!::write(client, answer.data(), answer.size());
            ::close(client);
        });
    }
    // If no request ever came, the thread still sits in accept(); shutting the listener down wakes
    // it so that join() can return. The descriptor is closed last, while no thread uses it any
    // more.
    ~OneShotHttp() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/sub"; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// PATH holding only v2ray (for the xray stand-in), so the proxy reset cannot reach the real
// desktop settings: gsettings is simply not found.
class OnlyV2rayOnPath {
  public:
    // The old PATH is copied before it is replaced, and the destructor puts it back for the tests
    // that follow.
    explicit OnlyV2rayOnPath(const fs::path& dir) : saved_(std::getenv("PATH")) {
        fs::create_directories(dir);
        fs::create_symlink("/usr/bin/v2ray", dir / "v2ray");
        ::setenv("PATH", dir.c_str(), 1);
    }
    ~OnlyV2rayOnPath() { ::setenv("PATH", saved_.c_str(), 1); }

  private:
    std::string saved_;
};

TEST(ExitRoutine, ResetsTheProxyAndStopsTheRunningCore) {
    if (!fs::exists("/usr/bin/v2ray"))
        GTEST_SKIP() << "v2ray is not installed";
    kvq::testing::TempApp app;
    OnlyV2rayOnPath path(app.dir() / "bin");
    const int port = free_port();
    // The file's stem, "probe", is the name passed to start() below. The raw string is split
    // around the port to insert the number chosen above.
    std::ofstream(app.dir() / "servers" / "probe.json")
        << R"({"inbounds":[{"listen":"127.0.0.1","port":)" << port
        << R"(,"protocol":"socks","settings":{"auth":"noauth"}}],"outbounds":[{"protocol":"freedom"}]})";
    auto& connection = app.context().connection;
    {
        // The lock covers only setting up and starting the core; it is released before the wait
        // and before shut_down().
        std::lock_guard lock(connection.xray().mutex);
        connection.xray().value = kvq::Xray(app.dir() / "servers", {port});
        ASSERT_TRUE(connection.xray().value.start("probe").ok()) << app.log_text();
    }
    // Without seeing the port open first, finding it closed later would prove nothing.
    ASSERT_TRUE(wait_for(true, port)) << app.log_text();

    connection.shut_down();

    EXPECT_TRUE(wait_for(false, port)) << "the core outlived the exit routine";
    const std::string log = app.log_text();
    const auto reset = log.find("Reseting system proxy");
    ASSERT_NE(reset, std::string::npos) << log;
    // Searching from the position of the reset message requires the stop to be logged after it.
    EXPECT_NE(log.find("Stopping xray", reset), std::string::npos) << log;
    EXPECT_EQ(log.find("Stop Clash"), std::string::npos) << "no mihomo was recorded";
    EXPECT_EQ(log.find("ERROR: Failed to kill"), std::string::npos) << log;
}

// Here only mihomo is started, yet the xray step has to be logged as well, and before the one for
// Clash.
TEST(ExitRoutine, AlsoStopsARecordedMihomo) {
    kvq::testing::TempApp app;
    OnlyV2rayOnPath path(app.dir() / "bin");
    const int port = free_port();
    // Without load-balance in the answer the clash.yaml written here is the one mihomo runs.
    std::ofstream(app.dir() / "clash.yaml") << "mixed-port: " << port << "\nmode: rule\n";
    // Gives the subscription address in the config something to answer it, so that the test needs
    // no outside network.
    OneShotHttp service("proxies: []\n");
    app.write_config(R"({"is_clash":true,"sub":")" + service.url() + R"("})");
    auto& connection = app.context().connection;
    {
        std::lock_guard lock(connection.clash().mutex);
        connection.clash().value = kvq::Clash(app.dir() / "clash.yaml", {port});
        ASSERT_TRUE(connection.clash().value.start().ok()) << app.log_text();
    }
    ASSERT_TRUE(wait_for(true, port)) << app.log_text();

    connection.shut_down();

    EXPECT_TRUE(wait_for(false, port)) << "mihomo outlived the exit routine";
    const std::string log = app.log_text();
    const auto xray = log.find("Stopping xray");
    ASSERT_NE(xray, std::string::npos) << log;
    // The search begins at the xray message, so a Clash stop logged earlier would not count.
    EXPECT_NE(log.find("Stop Clash", xray), std::string::npos) << log;
}

}  // namespace
