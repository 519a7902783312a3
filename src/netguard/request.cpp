/*
 * Turns request lines into Request values and back, and cuts a byte stream into such lines.
 * Parsing splits on single spaces, picks the request by the first word and lets parse_enable check
 * the fields by position, so order and spacing are part of the format. Parsing keeps no state;
 * RequestLines does, holding an unfinished line between calls to feed.
 */
#include "netguard/request.hpp"

#include <vector>

namespace kvq::netguard {
namespace {

// Keeps empty parts: "a//b" on '/' gives "a", "" and "b", and empty text gives one empty part. The
// result therefore has at least one element, which parse_request relies on when it reads
// fields[0]. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

bool parse_port(std::string_view text, int& port) {
    // Refusing a leading '0' rules out port 0 as well as padded numbers. Five digits reach at most
    // 99999, so the sum below cannot overflow an int before the range check.
    if (text.empty() || text.size() > 5 || text[0] == '0')
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535)
        return false;
    port = value;
    return true;
}

// ruleset.cpp writes the path between double quotes into an nftables command, so quotes, spaces
// and line breaks must stay out of this set.
bool is_cgroup_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '@' || c == ':' || c == '-';
}

bool valid_cgroup(std::string_view path) {
    for (std::string_view component : split(path, '/')) {
        // An empty component also stands for a leading, trailing or doubled '/', or an empty path.
        if (component.empty() || component == "." || component == "..")
            return false;
        for (char c : component)
            if (!is_cgroup_character(c))
                return false;
    }
    return true;
}

// "KEY=VALUE" with the expected key: the value, or false.
bool take_value(std::string_view field, std::string_view key, std::string_view& value) {
    // An empty value, as in "dns=", passes here and is left to the caller's own check of the
    // value.
    if (field.size() <= key.size() || field.substr(0, key.size()) != key ||
        field[key.size()] != '=')
        return false;
    value = field.substr(key.size() + 1);
    return true;
}

bool parse_enable(const std::vector<std::string_view>& fields, EnableRequest& request,
                  std::string& error) {
    // The word "enable" and its five settings. A doubled space adds an empty field and so fails
    // here too.
    if (fields.size() != 6) {
        error = "enable takes redirect=, dns=, cgroup=, udp= and resolved=";
        return false;
    }
    std::string_view value;
    if (!take_value(fields[1], "redirect", value) || !parse_port(value, request.redirect_port)) {
        error = "bad redirect port";
        return false;
    }
    if (!take_value(fields[2], "dns", value) || !parse_port(value, request.dns_port)) {
        error = "bad dns port";
        return false;
    }
    if (request.dns_port == request.redirect_port) {
        error = "the redirect and dns ports are the same";
        return false;
    }
    if (!take_value(fields[3], "cgroup", value) || !valid_cgroup(value)) {
        error = "bad cgroup";
        return false;
    }
    request.cgroup = std::string(value);
    if (!take_value(fields[4], "udp", value) || (value != "block" && value != "direct")) {
        error = "udp must be block or direct";
        return false;
    }
    request.udp_direct = value == "direct";
    if (!take_value(fields[5], "resolved", value) || (value != "carry" && value != "direct")) {
        error = "resolved must be carry or direct";
        return false;
    }
    request.carry_resolved = value == "carry";
    return true;
}

}  // namespace

Result<Request> parse_request(std::string_view line) {
    if (line.size() > kMaxRequestLength)
        return fail({}, "request too long");
    const auto fields = split(line, ' ');
    if (fields[0] == "disable" && fields.size() == 1)
        return Request{DisableRequest{}};
    if (fields[0] == "block" && fields.size() == 1)
        return Request{BlockRequest{}};
    if (fields[0] == "enable") {
        EnableRequest enable;
        // A refused line may leave `enable` partly filled; it is dropped here and only the error
        // goes out.
        if (std::string error; !parse_enable(fields, enable, error))
            return fail({}, error);
        return Request{std::move(enable)};
    }
    return fail({}, "unknown request");
}

std::string format_request(const Request& request) {
    if (std::holds_alternative<DisableRequest>(request))
        return "disable";
    if (std::holds_alternative<BlockRequest>(request))
        return "block";
    const auto& enable = std::get<EnableRequest>(request);
    return "enable redirect=" + std::to_string(enable.redirect_port) +
           " dns=" + std::to_string(enable.dns_port) + " cgroup=" + enable.cgroup +
           " udp=" + (enable.udp_direct ? "direct" : "block") +
           " resolved=" + (enable.carry_resolved ? "carry" : "direct");
}

int cgroup_depth(std::string_view cgroup) {
    // "a.slice/b.scope" gives 2, the level core_match names beside the path.
    return int(split(cgroup, '/').size());
}

void RequestLines::feed(std::string_view bytes, const Sink& sink) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (!skipping_) {
            // The limit covers the line gathered over several calls: 500 bytes waiting and 13 more
            // make 513 and are refused, while 512 pass.
            if (pending_.size() + piece.size() > kMaxRequestLength) {
                pending_.clear();
                skipping_ = true;
                sink({}, true);
            } else {
                pending_.append(piece);
            }
        }
        if (end == std::string_view::npos)
            return;
        // The sink gets a view of pending_, which is cleared right after, so it must copy what it
        // wants to keep.
        if (!skipping_)
            sink(pending_, false);
        pending_.clear();
        skipping_ = false;
        bytes.remove_prefix(end + 1);
    }
}

}  // namespace kvq::netguard
