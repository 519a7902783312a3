#include "connection/reach_check.hpp"

#include "plumbing/http_client.hpp"
#include "service_endpoints.hpp"

namespace kvq::connection {
namespace {

// Nothing but an answer's status line and headers: a huge or endless body proves no more and
// must not hold the check up.
bool answers(const std::string& address, const std::string& proxy,
             std::chrono::milliseconds timeout, std::string& error) {
    http::Request request;
    request.url = address;
    request.timeout = timeout;
    request.proxy = proxy;
    request.fail_on_error_status = false;
    request.headers_only = true;
    const Result<http::Response> answer = http::get(request);
    if (!answer)
        error = answer.problem().log;
    return answer.ok();
}

}  // namespace

ReachAddresses reach_addresses(CoreMode mode) {
    return {"http://" + std::string(kLoopbackHost) + ":" + std::to_string(proxy_ports(mode).http),
            service::kVersionAddress, service::kTunnelCheckAddress};
}

ReachResult check_reach(const ReachAddresses& addresses, std::chrono::milliseconds timeout) {
    std::string service_error;
    if (answers(addresses.service, addresses.proxy, timeout, service_error))
        return {true, {}};
    std::string tunnel_error;
    if (answers(addresses.tunnel, addresses.proxy, timeout, tunnel_error))
        return {true, {}};
    return {false, service_error + "; nor does the tunnel check address: " + tunnel_error};
}

}  // namespace kvq::connection
