#include "connection/reach_check.hpp"

#include "core/http_client.hpp"
#include "service_endpoints.hpp"

namespace kvq::connection {

ReachResult check_reach(CoreMode mode, std::chrono::milliseconds timeout) {
    http::Request request;
    request.url = service::kVersionAddress;
    request.timeout = timeout;
    request.proxy =
        "http://" + std::string(kLoopbackHost) + ":" + std::to_string(proxy_ports(mode).http);
    request.fail_on_error_status = false;
    std::string error;
    if (http::get(request, error))
        return {true, {}};
    return {false, error};
}

}  // namespace kvq::connection
