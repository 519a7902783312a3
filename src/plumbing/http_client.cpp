#include "plumbing/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace kvq::http {
namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl sends no User-Agent unless told; a request without one of ours carries curl's own token.
std::string default_user_agent() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return std::string("curl/") + (info && info->version ? info->version : "unknown");
}

// A CA bundle named by the environment replaces the system store (tests trust a throw-away CA),
// looked up in the order the curl tool uses.
const char* ca_bundle_from_environment() {
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return nullptr;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// libcurl guesses a scheme for text without one and would look its start up as a host name.
bool is_https(std::string_view url) {
    return starts_with_ignoring_case(url, "https://");
}
bool is_web_address(std::string_view url) {
    return is_https(url) || starts_with_ignoring_case(url, "http://");
}

struct Sink {
    std::string body;
    std::size_t cap = 0;
    bool over_cap = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink->body.size() + bytes > sink->cap) {
        sink->over_cap = true;
        return 0;  // a short count makes libcurl abort the transfer
    }
    sink->body.append(data, bytes);
    return bytes;
}

// Sees the answer's header lines; in a headers-only request the blank line that ends the first
// block stops the transfer (a short count makes libcurl abort it).
struct HeaderWatch {
    bool headers_only = false;
    bool ended = false;
};

size_t see_header(char* data, size_t size, size_t count, void* user) {
    auto* watch = static_cast<HeaderWatch*>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (watch->headers_only && (line == "\r\n" || line == "\n")) {
        watch->ended = true;
        return 0;
    }
    return bytes;
}

int report_progress(void* user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
    const auto* request = static_cast<const Request*>(user);
    const bool go_on =
        request->on_progress(static_cast<std::size_t>(std::max<curl_off_t>(received, 0)),
                             static_cast<std::size_t>(std::max<curl_off_t>(expected, 0)));
    return go_on ? 0 : 1;  // non-zero makes libcurl abort the transfer
}

struct EasyHandle {
    CURL* handle = curl_easy_init();
    ~EasyHandle() {
        if (handle)
            curl_easy_cleanup(handle);
    }
    EasyHandle() = default;
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
};

// libcurl reports a stall below the low-speed limit as a time-out too: it is one when the
// whole-request limit was not reached.
bool stalled(CURL* curl, CURLcode code, const Request& request) {
    curl_off_t spent_us = 0;
    if (code != CURLE_OPERATION_TIMEDOUT || request.low_speed_bytes <= 0 ||
        curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &spent_us) != CURLE_OK)
        return false;
    return std::chrono::microseconds(spent_us) < request.timeout;
}

// libcurl's own message for the code, never its detailed error text: that one quotes host names
// and addresses, and the address is the account's secret.
std::string failure_reason(CURL* curl, CURLcode code, const Request& request) {
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return "cancelled";
    if (code == CURLE_UNSUPPORTED_PROTOCOL && is_https(request.url))
        return "refused a redirect away from https";
    if (stalled(curl, code, request))
        return "it stalled (less than " + std::to_string(request.low_speed_bytes) +
               " bytes a second over " + std::to_string(request.low_speed_window.count()) + " s)";
    return curl_easy_strerror(code);
}

// The way to the server failed: why, in words a user reads; empty when the server answered or the
// request failed for another reason.
std::string unreachable_words(CURL* curl, CURLcode code, const Request& request) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "its name was not found";
        case CURLE_COULDNT_CONNECT: {
            long os_error = 0;
            curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
            if (os_error == ENETUNREACH || os_error == EHOSTUNREACH || os_error == ENETDOWN)
                return "there is no network connection";
            return os_error == ECONNREFUSED ? "the connection was refused"
                                            : "no connection could be made";
        }
        case CURLE_OPERATION_TIMEDOUT:
            return stalled(curl, code, request) ? "the connection stalled"
                                                : "it did not answer in time";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return "the connection broke off";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "its certificate could not be verified";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return "no secure connection could be made";
        default:
            return {};
    }
}

}  // namespace

Result<Response> get(const Request& request) {
    if (!is_web_address(request.url))
        return fail({}, "the address is not an absolute http or https address");
    if (request.https_only && !is_https(request.url))
        return fail({}, "the address is not an https address");
    init_curl_once();
    EasyHandle easy;
    if (!easy.handle)
        return fail({}, "could not create an HTTP handle");
    CURL* curl = easy.handle;
    Sink sink;
    sink.cap = request.max_body_bytes;
    HeaderWatch header_watch;
    header_watch.headers_only = request.headers_only;
    const std::string user_agent = request.user_agent.value_or(default_user_agent());

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.max_redirects);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Once on https, never down to http: a plain answer could be rewritten on the way.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                     is_https(request.url) ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, see_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &header_watch);
    if (request.low_speed_bytes > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(request.low_speed_window.count()));
    }
    if (request.on_progress) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, report_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    if (const char* bundle = ca_bundle_from_environment()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
    }
    if (request.proxy) {
        curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy->c_str());
        // An empty list overrides no_proxy/NO_PROXY: nothing may bypass the proxy.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
        // An https address is tunnelled (CONNECT), so the answer is the server's, not the
        // proxy's; the host name is resolved at the far end.
        curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
        // The proxy's own answer to CONNECT is not the server's: only the server's headers count.
        curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }

    const CURLcode code = curl_easy_perform(curl);
    if (sink.over_cap)
        return fail(
            {}, "the answer is larger than " + std::to_string(request.max_body_bytes) + " bytes");
    if (code != CURLE_OK && !header_watch.ended)
        return fail(unreachable_words(curl, code, request), failure_reason(curl, code, request));
    Response response;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    if (response.status >= 400 && request.fail_on_error_status)
        return fail({}, "the server answered with status " + std::to_string(response.status));
    response.body = std::move(sink.body);
    for (const std::string& name : request.wanted_headers) {
        curl_header* header = nullptr;
        if (curl_easy_header(curl, name.c_str(), 0, CURLH_HEADER, -1, &header) == CURLHE_OK &&
            header && header->value)
            response.headers[name] = header->value;
    }
    return response;
}

}  // namespace kvq::http
