// HTTP(S) GET over libcurl: whole-request time limit, redirect limit, status and a size-capped
// body. Trusts the system CA store; CURL_CA_BUNDLE (else SSL_CERT_FILE) points it at another
// bundle.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plumbing/result.hpp"

namespace kvq::http {

struct Request {
    std::string url;
    std::optional<std::string> user_agent;  // none: libcurl's default product token
    std::chrono::milliseconds timeout{10000};
    long max_redirects = 5;
    std::size_t max_body_bytes = 10 * 1024 * 1024;
    // When set ("http://127.0.0.1:61001"), the request goes through this proxy and nowhere
    // else: the environment's proxy and no-proxy variables are ignored.
    std::optional<std::string> proxy;
    // False: an answer with a status of 400 or above is an answer too, not a failure.
    bool fail_on_error_status = true;
    std::vector<std::string> wanted_headers;  // lower-case names handed back when answered
    // True: the request ends with the headers of the first answer; its body is never read (an
    // endless one cannot hold the request up) and no redirect is followed.
    bool headers_only = false;
    // A transfer that moves fewer than `low_speed_bytes` a second over `low_speed_window` fails as
    // stalled (libcurl's low-speed limit); 0: no such limit, only the whole-request time limit.
    long low_speed_bytes = 0;
    std::chrono::seconds low_speed_window{30};
    // An http address is refused before any request is made.
    bool https_only = false;
    // Told the body's bytes received so far and the size announced (0 when unknown), as they
    // arrive and about once a second while nothing arrives; false stops the transfer, which
    // then fails as cancelled.
    std::function<bool(std::size_t received, std::size_t expected)> on_progress;
};

struct Response {
    long status = 0;
    std::string body;                            // raw bytes as received (none if headers_only)
    std::map<std::string, std::string> headers;  // the wanted ones the final answer carried
};

// Fails (a problem with the reason in its log) on an address that is not absolute http or https, or
// not https when asked for it (no request is made), a cancelled transfer, a transport error, a
// time-out, a stall below the low-speed limit, more redirects than allowed, a redirect from https
// to http, a status of 400 or above (unless told otherwise), or a body over the cap. The reason
// never quotes the address or any part of it. The problem's sentence is set only when the way to
// the server failed (no network, the name not found, the connection refused or broken off, a
// time-out, no secure connection), in plain words for the user ("its name was not found"); it is
// empty when the server answered (an error status, too large a body, too many redirects) or
// nothing was sent.
Result<Response> get(const Request& request);

}  // namespace kvq::http
