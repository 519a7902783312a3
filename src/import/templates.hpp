// The three Xray configuration templates compiled into the program. Each reader parses its
// constant text anew, so callers own and may change the returned document.
#pragma once

#include "plumbing/json.hpp"

namespace kvq::xray {

// Trojan over TLS on TCP ("template.json").
Json read_template();

// VLESS over TCP secured with Reality ("VLESS_REALITY_TEMPLATE.json").
Json read_vless_reality_template();

// Trojan over TLS with the h2 ALPN and a chrome fingerprint, for gRPC transport.
Json read_grpc_template();

}  // namespace kvq::xray
