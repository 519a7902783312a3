/*
 * Turns the text of a server file into the text the core runs with. The resolver is checked and
 * the file parsed, then the server's host name is replaced by an address, two loopback inbounds
 * are appended and the document is written out again. The steps in between edit one parsed
 * document in place, through pointers into it. A failure at any step returns a problem instead of
 * text.
 */
#include "system_wide/running_config.hpp"

#include <arpa/inet.h>

#include "plumbing/json.hpp"

namespace kvq::system_wide {
namespace {

// followRedirect makes the core take the destination from the redirected connection, so no address
// is set here.
Json redirect_inbound() {
    return {{"tag", "system-wide-redirect"},
            {"listen", "127.0.0.1"},
            {"port", kRedirectPort},
            {"protocol", "dokodemo-door"},
            {"settings", {{"network", "tcp"}, {"followRedirect", true}}}};
}

// Without followRedirect, whatever arrives on this port goes to port 53 of `resolver`, whichever
// server the query was first meant for.
Json dns_inbound(const std::string& resolver) {
    return {{"tag", "system-wide-dns"},
            {"listen", "127.0.0.1"},
            {"port", kDnsPort},
            {"protocol", "dokodemo-door"},
            {"settings", {{"address", resolver}, {"port", 53}, {"network", "tcp,udp"}}}};
}

// IPv6 counts here, unlike in is_ipv4_address: the question is whether the host needs a lookup at
// all.
bool is_ip_literal(const std::string& text) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

}  // namespace

// The returned pointer leads into `document`, so edits through it change the document. The first
// of several outbounds tagged "proxy" wins. Without one, the front entry is the sole fallback: if
// it is not an object the result is null, even when later entries are objects.
Json* proxy_outbound(Json& document) {
    Json* outbounds = document.contains("outbounds") ? &document["outbounds"] : nullptr;
    if (!outbounds || !outbounds->is_array() || outbounds->empty())
        return nullptr;
    for (Json& outbound : *outbounds) {
        if (outbound.is_object() && member(outbound, "tag") == Json("proxy"))
            return &outbound;
    }
    return outbounds->front().is_object() ? &outbounds->front() : nullptr;
}

namespace {

// The outbound's first server (trojan's "servers", VLESS's "vnext"), when it has an "address".
Json* server_entry(Json& outbound) {
    // The checks run on copies, while the pointer returned is taken from `outbound` itself so that
    // a new address lands in the document. "servers" is tried before "vnext".
    Json settings = member(outbound, "settings");
    for (const char* list : {"servers", "vnext"}) {
        const Json entries = member(settings, list);
        if (entries.is_array() && !entries.empty() && entries[0].is_object() &&
            entries[0].contains("address") && entries[0]["address"].is_string())
            return &outbound["settings"][list][0];
    }
    return nullptr;
}

// A port written as text, such as "443", gives 0 just as a missing one does.
int port_of(const Json& server) {
    const Json port = member(server, "port");
    return port.is_number_integer() ? port.get<int>() : 0;
}

// What the host name gave the connection besides its address stays as it was.
void keep_host_name(Json& outbound, const std::string& host) {
    if (!outbound.contains("streamSettings") || !outbound["streamSettings"].is_object())
        return;
    Json& stream = outbound["streamSettings"];
    if (member(stream, "security") == Json("tls")) {
        // Indexing adds a null entry when the key is absent; the next check turns that, or another
        // non-object, into an empty object.
        Json& tls = stream["tlsSettings"];
        if (!tls.is_object())
            tls = Json::object();
        const Json name = member(tls, "serverName");
        // An empty serverName counts as missing and is filled in, while a name the file sets is
        // kept.
        if (!name.is_string() || name.get<std::string>().empty())
            tls["serverName"] = host;
    }
    if (member(stream, "network") == Json("ws")) {
        Json& ws = stream["wsSettings"];
        if (!ws.is_object())
            ws = Json::object();
        if (!ws.contains("headers") || !ws["headers"].is_object())
            ws["headers"] = Json::object();
        if (!ws["headers"].contains("Host"))
            ws["headers"]["Host"] = host;
    }
}

// Returns false with `error` set when there is no server or no address for it; the document is
// then unchanged.
bool pin_server_address(Json& document, const ResolveIpv4& resolve, std::string& error) {
    Json* outbound = proxy_outbound(document);
    Json* server = outbound ? server_entry(*outbound) : nullptr;
    if (!server) {
        error = "the server file names no server";
        return false;
    }
    // A copy, because the address is overwritten below and keep_host_name still needs the old
    // name.
    const std::string host = (*server)["address"].get<std::string>();
    // A literal address needs no lookup and has no name to preserve, so the document stays as it
    // is.
    if (is_ip_literal(host))
        return true;
    const auto found = resolve(host, port_of(*server));
    if (!found) {
        error = "the server's address could not be found";
        return false;
    }
    (*server)["address"] = *found;
    keep_host_name(*outbound, host);
    return true;
}

}  // namespace

// inet_pton wants all four numbers, so "1.1.1" is refused, and so is a host name.
bool is_ipv4_address(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

Result<std::string> xray_running_config(std::string_view server_file, const std::string& resolver,
                                        const ResolveIpv4& resolve_server) {
    if (!is_ipv4_address(resolver))
        return fail({}, "the resolver is not an IPv4 address");
    Result<Json> parsed = parse_json(server_file);
    if (!parsed)
        return parsed.problem();
    Json& document = *parsed;
    // push_back below needs an array; on a value such as a string it would throw.
    if (!document.is_object() || !document.contains("inbounds") || !document["inbounds"].is_array())
        return fail({}, "the server file has no inbounds");
    if (std::string error; !pin_server_address(document, resolve_server, error))
        return fail({}, error);
    document["inbounds"].push_back(redirect_inbound());
    document["inbounds"].push_back(dns_inbound(resolver));
    return compact(document);
}

}  // namespace kvq::system_wide
