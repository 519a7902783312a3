// The configuration of the one core that measures real delays: for each server, its proxy
// outbound (taken from its server file) under a tag of its own, and an HTTP inbound on a loopback
// port of its own routed to it, so a request through that port goes through that server only.
#pragma once

#include <string>
#include <vector>

namespace kvq::real_delay {

struct Route {
    std::string server_file;  // the server file's text
    int port = 0;             // the loopback port its inbound listens on
};

struct TestConfig {
    std::string text;          // the running file's text, in the compact form
    std::vector<bool> usable;  // per route: false when its file gives no outbound to test
};

// Every route whose file is a JSON object with an outbound gets its pair; the others are left
// out (and marked). The core logs nothing: thousands of failing servers would flood its output.
TestConfig test_core_config(const std::vector<Route>& routes);

}  // namespace kvq::real_delay
