// The HTTP client against a one-connection-at-a-time plain HTTP server on loopback: time limit,
// status failures, the body cap, and the lossy UTF-8 reading of bodies.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "plumbing/http_client.hpp"

namespace {

// The reason a request failed; empty when it was answered.
std::string refusal(const kvq::http::Request& request) {
    const auto response = kvq::http::get(request);
    return response ? std::string() : response.problem().log;
}

// Answers every request with `reply` (or never, when it is empty) until destroyed; with
// `then_hold`, keeps the connection open after the reply, sending nothing more.
class CannedServer {
  public:
    explicit CannedServer(std::string reply, bool then_hold = false)
        : reply_(std::move(reply)), then_hold_(then_hold) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof where;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&where), size);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &size);
        port_ = ntohs(where.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~CannedServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://" + host() + "/sub"; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                continue;
            ++connections_;
            char buffer[4096];
            (void)::recv(client, buffer, sizeof buffer, 0);
            send_reply(client);
            while ((reply_.empty() || then_hold_) && !stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(client);
        }
    }

    void send_reply(int client) {
        for (std::size_t sent = 0; sent < reply_.size();) {
            const ssize_t n =
                ::send(client, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
    }

    std::string reply_;
    bool then_hold_ = false;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

std::string http_reply(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

TEST(HttpClient, AnswersAndFailures) {
    CannedServer ok(http_reply("200 OK", "Zm9v"));
    CannedServer missing(http_reply("404 Not Found", "gone"));
    CannedServer large(http_reply("200 OK", std::string(2048, 'A')));
    struct Case {
        const CannedServer& server;
        std::size_t cap;
        bool succeeds;
        bool headers_only = false;  // the body is not read, so no cap can refuse it
    };
    const Case cases[] = {{ok, 1024, true},
                          {missing, 1024, false},
                          {large, 2047, false},
                          {large, 2048, true},
                          {large, 0, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.server.url() << " cap " << c.cap);
        kvq::http::Request request;
        request.url = c.server.url();
        request.max_body_bytes = c.cap;
        request.headers_only = c.headers_only;
        const auto response = kvq::http::get(request);
        EXPECT_EQ(response.ok(), c.succeeds);
        if (!response) {
            EXPECT_FALSE(response.problem().log.empty());
        } else {
            EXPECT_EQ(response->status, 200);
            EXPECT_EQ(response->body.empty(), c.headers_only);
        }
    }
}

TEST(HttpClient, WholeRequestTimeLimit) {
    CannedServer silent("");
    kvq::http::Request request;
    request.url = silent.url();
    request.timeout = std::chrono::milliseconds(300);
    const std::string error = refusal(request);
    EXPECT_NE(error.find("Timeout"), std::string::npos) << error;
}

// A port on loopback nothing listens on: bound, then closed again.
std::string refusing_url() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof where;
    ::bind(fd, reinterpret_cast<sockaddr*>(&where), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(where.sin_port)) + "/sub";
}

// Only a way to the server that failed is told in words for the user; a server that answered
// (with an error status, too large a body) is not "unreachable".
TEST(HttpClient, UnreachableIsToldApartFromAnAnswer) {
    CannedServer silent(""), missing(http_reply("404 Not Found", "gone"));
    CannedServer large(http_reply("200 OK", std::string(2048, 'A')));
    const struct {
        std::string url;
        std::string unreachable;
    } cases[] = {{refusing_url(), "the connection was refused"},
                 {silent.url(), "it did not answer in time"},
                 {missing.url(), ""},
                 {large.url(), ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        kvq::http::Request request;
        request.url = c.url;
        request.timeout = std::chrono::milliseconds(300);
        request.max_body_bytes = 1024;
        const auto answer = kvq::http::get(request);
        ASSERT_FALSE(answer);
        EXPECT_FALSE(answer.problem().log.empty());
        EXPECT_EQ(answer.problem().sentence, c.unreachable);
    }
}

// A transfer that stops delivering fails as stalled once the low-speed window has passed, long
// before the whole-request limit; without a low-speed limit (the default) only that limit ends it.
TEST(HttpClient, AStalledTransferFailsAfterTheLowSpeedWindow) {
    const std::string head_and_some =
        "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'A');
    CannedServer stalling(head_and_some, true), also_stalling(head_and_some, true);
    kvq::http::Request request;
    request.url = stalling.url();
    request.timeout = std::chrono::seconds(60);
    request.low_speed_bytes = 1024;
    request.low_speed_window = std::chrono::seconds(1);
    EXPECT_EQ(refusal(request), "it stalled (less than 1024 bytes a second over 1 s)");

    kvq::http::Request plain;
    plain.url = also_stalling.url();
    plain.timeout = std::chrono::milliseconds(1500);
    const std::string error = refusal(plain);
    EXPECT_NE(error.find("Timeout"), std::string::npos) << error;
}

// Text that is not an absolute http(s) address never becomes a request: libcurl would guess a
// scheme and look its start up as a host name (a pasted base64 subscription, for one).
TEST(HttpClient, OnlyAbsoluteWebAddressesAreRequested) {
    CannedServer server(http_reply("200 OK", "Zm9v"));
    const std::string refused[] = {server.host() + "/sub",
                                   "dHJvamFuOi8vcGFzc0Bob3N0OjQ0Mw==",
                                   "",
                                   "ftp://" + server.host() + "/sub",
                                   " " + server.url(),
                                   "//" + server.host() + "/sub"};
    for (const std::string& url : refused) {
        kvq::http::Request request;
        request.url = url;
        EXPECT_EQ(refusal(request), "the address is not an absolute http or https address") << url;
    }
    EXPECT_EQ(server.connections(), 0);
    for (std::string url : {server.url(), "HTTP://" + server.host() + "/sub"}) {
        kvq::http::Request request;
        request.url = url;
        EXPECT_EQ(refusal(request), "") << url;
    }
}

// A download that must be https is never asked over http; its progress is reported, and a
// progress report that answers false ends it as cancelled.
TEST(HttpClient, HttpsOnlyProgressAndCancel) {
    constexpr std::size_t kSize = 1024 * 1024;  // many reads: progress is told between them
    CannedServer server(http_reply("200 OK", std::string(kSize, 'A')));
    kvq::http::Request request;
    request.url = server.url();
    request.https_only = true;
    EXPECT_EQ(refusal(request), "the address is not an https address");
    EXPECT_EQ(server.connections(), 0);

    request.https_only = false;
    std::size_t last_received = 0, last_expected = 0;
    request.on_progress = [&](std::size_t received, std::size_t expected) {
        last_received = received;
        last_expected = expected;
        return true;
    };
    ASSERT_EQ(refusal(request), "");
    EXPECT_EQ(last_received, kSize);
    EXPECT_EQ(last_expected, kSize);

    request.on_progress = [](std::size_t received, std::size_t) { return received == 0; };
    EXPECT_EQ(refusal(request), "cancelled");
}

// The address is the account's secret: no failure reason carries it or a piece of it.
TEST(HttpClient, FailureReasonsNeverQuoteTheAddress) {
    CannedServer missing(http_reply("404 Not Found", "gone"));
    int closed_port;
    {
        CannedServer gone(http_reply("200 OK", ""));
        closed_port = std::stoi(gone.host().substr(gone.host().find(':') + 1));
    }
    const std::string urls[] = {
        "http://127.0.0.1:" + std::to_string(closed_port) + "/account/key-secret?q=secret",
        missing.url() + "/account/key-secret",
        "http://[::1/account/key-secret",
    };
    for (const std::string& url : urls) {
        kvq::http::Request request;
        request.url = url;
        const std::string error = refusal(request);
        EXPECT_FALSE(error.empty()) << url;
        for (const char* piece : {"127.0.0.1", "secret", "account", "::1"})
            EXPECT_EQ(error.find(piece), std::string::npos) << url << ": " << error;
    }
}

// The end-to-end check's request: only through the proxy it names, never directly (whatever the
// environment says), and any status from the far side is an answer.
TEST(HttpClient, ThroughAProxyOnlyAndEveryStatusAnAnswerWhenAsked) {
    CannedServer target(http_reply("404 Not Found", "gone"));
    setenv("no_proxy", "*", 1);  // would send the request past any proxy of the environment
    {
        CannedServer closed("");
        const std::string dead_proxy = "http://" + closed.host();
        kvq::http::Request request;
        request.url = target.url();
        request.proxy = dead_proxy;
        request.timeout = std::chrono::milliseconds(500);
        EXPECT_FALSE(kvq::http::get(request));
    }
    unsetenv("no_proxy");
    EXPECT_EQ(target.connections(), 0) << "the request went around the proxy";

    kvq::http::Request direct;
    direct.url = target.url();
    direct.fail_on_error_status = false;
    const auto response = kvq::http::get(direct);
    ASSERT_TRUE(response) << response.problem().log;
    EXPECT_EQ(response->status, 404);
}
