// The requests kvq-netguard reads from its standard input, one line each, and their strict
// reading. Grammar (single spaces, no other whitespace, every key exactly once, in this order):
//   enable redirect=PORT dns=PORT cgroup=PATH udp=block|direct resolved=carry|direct
//   block
//   disable
// "block" replaces the table of the last "enable" with one that refuses the caller's traffic
// instead of redirecting it (the kill switch, while the core is down); the next "enable" puts a
// redirecting table back. It takes nothing: it reuses the cgroup the last enable was checked for,
// as the core's ports cannot be checked while the core is down.
// PORT is 1-65535 without leading zeros; PATH is the core's cgroup relative to the cgroup2 root,
// components of [A-Za-z0-9._@:-] joined by '/', none of them "." or "..".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "plumbing/result.hpp"

namespace kvq::netguard {

inline constexpr std::size_t kMaxRequestLength = 512;  // bytes, without the line feed

struct EnableRequest {
    int redirect_port = 0;    // the core's TCP inbound that follows redirects
    int dns_port = 0;         // the core's DNS inbound (UDP and TCP)
    std::string cgroup;       // where the core runs: its sockets are left alone
    bool udp_direct = false;  // other UDP goes out directly instead of being refused
    // systemd-resolved's upstream DNS (every user's lookups through it) goes to the core too;
    // only a helper started with the administrator's consent takes it.
    bool carry_resolved = false;
    bool operator==(const EnableRequest&) const = default;
};

struct DisableRequest {
    bool operator==(const DisableRequest&) const = default;
};

struct BlockRequest {
    bool operator==(const BlockRequest&) const = default;
};

using Request = std::variant<EnableRequest, BlockRequest, DisableRequest>;

// The request, or a problem saying what is wrong with the line.
Result<Request> parse_request(std::string_view line);

// The one line that reads back as `request` (what the program sends).
std::string format_request(const Request& request);

// The number of '/'-separated components of a cgroup path accepted by parse_request.
int cgroup_depth(std::string_view cgroup);

// Splits a byte stream into lines of at most kMaxRequestLength bytes. A longer line is reported
// once as too long and its rest is skipped up to its line feed; bytes after the last line feed
// wait for more input.
class RequestLines {
  public:
    // `line` gets each complete line, or an empty view with too_long set.
    using Sink = std::function<void(std::string_view line, bool too_long)>;
    void feed(std::string_view bytes, const Sink& sink);

  private:
    std::string pending_;
    bool skipping_ = false;
};

}  // namespace kvq::netguard
