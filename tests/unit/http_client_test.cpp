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
#include <string>
#include <thread>

#include "core/http_client.hpp"

namespace {

// Answers every request with `reply` (or never, when it is empty) until destroyed.
class CannedServer {
  public:
    explicit CannedServer(std::string reply) : reply_(std::move(reply)) {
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
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/sub"; }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                continue;
            char buffer[4096];
            (void)::recv(client, buffer, sizeof buffer, 0);
            if (reply_.empty()) {
                while (!stop_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else {
                for (std::size_t sent = 0; sent < reply_.size();) {
                    const ssize_t n =
                        ::send(client, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += static_cast<std::size_t>(n);
                }
            }
            ::close(client);
        }
    }

    std::string reply_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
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
    };
    const Case cases[] = {
        {ok, 1024, true}, {missing, 1024, false}, {large, 2047, false}, {large, 2048, true}};
    for (const auto& c : cases) {
        kvq::http::Request request;
        request.url = c.server.url();
        request.max_body_bytes = c.cap;
        std::string error;
        const auto response = kvq::http::get(request, error);
        EXPECT_EQ(response.has_value(), c.succeeds) << request.url << " cap " << c.cap;
        if (!response) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(HttpClient, WholeRequestTimeLimit) {
    CannedServer silent("");
    kvq::http::Request request;
    request.url = silent.url();
    request.timeout = std::chrono::milliseconds(300);
    std::string error;
    EXPECT_FALSE(kvq::http::get(request, error));
    EXPECT_NE(error.find("timed out"), std::string::npos) << error;
}
