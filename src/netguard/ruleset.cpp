#include "netguard/ruleset.hpp"

namespace kvq::netguard {
namespace {

// Addresses that stay direct: loopback, private, link-local, multicast and broadcast.
constexpr const char* kLocalIpv4 =
    "{ 127.0.0.0/8, 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, 224.0.0.0/4, "
    "255.255.255.255 }";
constexpr const char* kLocalIpv6 = "{ ::1, fc00::/7, fe80::/10, ff00::/8 }";

std::string line(const std::string& text) {
    return text + "\n";
}

std::string core_match(const EnableRequest& request) {
    return "socket cgroupv2 level " + std::to_string(cgroup_depth(request.cgroup)) + " \"" +
           request.cgroup + "\"";
}

// The base chains send on only packets whose socket is the caller's (or systemd-resolved's):
// what the kernel sends on nobody's behalf (resets, time-wait acknowledgements, ICMP errors)
// has no socket and passes untouched.

// Every connection the table redirects carries this conntrack mark, so that the input chain can
// let it reach only the core ("KVQ").
constexpr const char* kRedirectedMark = "0x004b5651";

bool carries_resolved(const TableOwner& owner, const EnableRequest& request) {
    return request.carry_resolved && owner.resolver_uid;
}

// nat output: DNS to the core's DNS inbound, the rest of the caller's IPv4 TCP to its redirect
// inbound. DNS goes first, so a resolver on the local network is no way around the tunnel.
std::string nat_chains(const TableOwner& owner, const EnableRequest& request) {
    const std::string marked = std::string("ct mark set ") + kRedirectedMark;
    const std::string to_dns = marked + " redirect to :" + std::to_string(request.dns_port);
    std::string text = line("  chain caller_nat {") +
                       line("    " + core_match(request) + " return") +
                       line("    ip protocol { tcp, udp } th dport 53 " + to_dns) +
                       line("    ip daddr " + std::string(kLocalIpv4) + " return") +
                       line("    ip protocol tcp " + marked +
                            " redirect to :" + std::to_string(request.redirect_port)) +
                       line("  }") + line("  chain nat_output {") +
                       line("    type nat hook output priority -100; policy accept;");
    if (carries_resolved(owner, request))
        text += line("    meta skuid " + std::to_string(*owner.resolver_uid) +
                     " ip protocol { tcp, udp } th dport 53 " + to_dns);
    return text + line("    meta skuid " + std::to_string(owner.uid) + " goto caller_nat") +
           line("  }");
}

// filter input: a redirected connection reaches only a socket of the core's cgroup. Once the
// core is gone its ports are free for anyone to bind while the table still stands; what would
// reach such a socket is refused instead. A TCP connection is looked at on its first packet (the
// rest go to the socket that accepted it); each datagram finds its socket anew, so each is. The
// mark is matched as it is, never as "not it": a packet conntrack leaves alone (neighbour
// discovery) has no mark to compare and must pass.
std::string input_chains(const EnableRequest& request) {
    return line("  chain to_core_only {") + line("    meta l4proto tcp ct state != new return") +
           line("    " + core_match(request) + " return") + line("    goto refuse") + line("  }") +
           line("  chain redirected_input {") +
           line("    type filter hook input priority 0; policy accept;") +
           line(std::string("    ct mark ") + kRedirectedMark +
                " ct direction original goto to_core_only") +
           line("  }");
}

// TCP is answered with a reset (a locally made ICMP error leaves a connect waiting for its
// timeout), UDP and the rest with an ICMP error, so sending fails at once.
std::string refuse_chain() {
    return line("  chain refuse {") + line("    meta l4proto tcp reject with tcp reset") +
           line("    reject") + line("  }");
}

// filter output: what the core cannot carry is refused at once rather than leaking. What the
// nat chain redirects arrives here already sent to loopback (to the core's ports): DNS still
// bound for port 53, or a new TCP connection still bound outside, was not redirected. That
// happens only while the table is being replaced (a packet can meet the nat chain of one table
// and the filter chain of the next) and is refused too.
std::string filter_chains(const TableOwner& owner, const EnableRequest& request) {
    std::string text = refuse_chain() + line("  chain caller_filter {") +
                       line("    " + core_match(request) + " return") +
                       line("    meta l4proto { tcp, udp } th dport 53 goto refuse") +
                       line("    ip daddr " + std::string(kLocalIpv4) + " return") +
                       line("    ip6 daddr " + std::string(kLocalIpv6) + " return") +
                       line("    meta nfproto ipv6 goto refuse") +
                       line("    udp dport 443 goto refuse") +
                       line("    meta l4proto tcp ct state new goto refuse");
    if (!request.udp_direct)
        text += line("    meta l4proto udp goto refuse");
    text += line("  }") + line("  chain filter_output {") +
            line("    type filter hook output priority 0; policy accept;") +
            // loopback: redirected traffic
            line("    oifname \"lo\" return");
    if (carries_resolved(owner, request)) {
        const std::string resolver = "meta skuid " + std::to_string(*owner.resolver_uid);
        text += line("    " + resolver +
                     " meta nfproto ipv6 meta l4proto { tcp, udp } th dport 53 goto refuse") +
                line("    " + resolver + " tcp dport 853 goto refuse");
    }
    return text + line("    meta skuid " + std::to_string(owner.uid) + " goto caller_filter") +
           line("  }");
}

// While blocked: no redirect at all; the caller's traffic leaves only for loopback, the local
// networks and from the core's cgroup, and is refused (never dropped, so programs learn at once)
// everywhere else. DNS goes first: a resolver on the local network forwards out. The lookups
// systemd-resolved was asked to carry are refused too rather than going out directly.
std::string blocking_filter_chains(const TableOwner& owner, const EnableRequest& request) {
    std::string text = refuse_chain() + line("  chain caller_blocked {") +
                       line("    " + core_match(request) + " return") +
                       line("    meta l4proto { tcp, udp } th dport 53 goto refuse") +
                       line("    ip daddr " + std::string(kLocalIpv4) + " return") +
                       line("    ip6 daddr " + std::string(kLocalIpv6) + " return") +
                       line("    goto refuse") + line("  }") + line("  chain filter_output {") +
                       line("    type filter hook output priority 0; policy accept;") +
                       line("    oifname \"lo\" return");
    if (carries_resolved(owner, request))
        text += line("    meta skuid " + std::to_string(*owner.resolver_uid) +
                     " meta l4proto { tcp, udp } th dport { 53, 853 } goto refuse");
    return text + line("    meta skuid " + std::to_string(owner.uid) + " goto caller_blocked") +
           line("  }");
}

std::string table_commands(uid_t uid, const std::string& chains) {
    const std::string name = "inet " + table_name(uid);
    return line("table " + name + " {") + line("  flags owner") + chains + line("}");
}

}  // namespace

std::string table_name(uid_t uid) {
    return "kvq_netguard_" + std::to_string(uid);
}

std::string enable_commands(const TableOwner& owner, const EnableRequest& request, bool replace) {
    return (replace ? disable_commands(owner.uid) : std::string()) +
           table_commands(owner.uid, nat_chains(owner, request) + filter_chains(owner, request) +
                                         input_chains(request));
}

// The connections redirected before outlive the redirecting table in conntrack: a nat chain
// stays, empty, so that the kernel goes on translating their packets (to the core's ports, not
// out directly, as it would with no nat hook left), and the input chain stays, so that what they
// still carry reaches only the core's sockets.
std::string block_commands(const TableOwner& owner, const EnableRequest& request) {
    const std::string kept_nat = line("  chain nat_output {") +
                                 line("    type nat hook output priority -100; policy accept;") +
                                 line("  }");
    return disable_commands(owner.uid) +
           table_commands(owner.uid, kept_nat + blocking_filter_chains(owner, request) +
                                         input_chains(request));
}

std::string disable_commands(uid_t uid) {
    return line("delete table inet " + table_name(uid));
}

}  // namespace kvq::netguard
