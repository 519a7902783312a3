// What the mihomo core needs beside clash.yaml while all programs go through the VPN: a redirect
// port and a DNS listener on loopback, in a running file generated from clash.yaml (which stays
// as it is).
#pragma once

#include <string>
#include <string_view>

#include "plumbing/result.hpp"

namespace kvq::system_wide {

// The running file's text: `clash_yaml` with its top-level `redir-port`, `dns`, `allow-lan`,
// `tproxy-port` and `tun` blocks taken out (every other line kept byte for byte), then
// `allow-lan: false` (so every port stays on 127.0.0.1), `redir-port: kRedirectPort` and a `dns`
// block listening on 127.0.0.1:kDnsPort appended. Its queries go over TCP to `resolver` through
// the proxy group the rules' default route (MATCH) uses; the proxy servers' own host names are
// asked of `resolver` directly, from the core's process, which the helper leaves direct. The YAML
// is read as text: a top-level key is a line starting at column 0 with `key:`, and its block runs
// to the next one. A problem (saying which line, where one is to blame) when `resolver` is not an
// IPv4 address, the text cannot be split into top-level blocks safely, or its default route is
// not a proxy group.
Result<std::string> clash_running_config(std::string_view clash_yaml, const std::string& resolver);

}  // namespace kvq::system_wide
