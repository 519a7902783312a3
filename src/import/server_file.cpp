#include "import/server_file.hpp"

#include <climits>

#include "import/server_names.hpp"
#include "import/share_link.hpp"
#include "import/templates.hpp"
#include "plumbing/log_texts.hpp"

namespace kvq::xray {
namespace {

constexpr const char* kRejected = "ERROR: Could not import the link: ";

bool fill_vless(Json& outbound, std::string_view link, const LinkParts& parts,
                const std::string& address, std::int32_t port, LinkSource source,
                std::string& error) {
    Json& server = outbound["settings"]["vnext"][0];
    server["address"] = address;
    server["port"] = port;
    server["users"][0]["id"] = clean(parts.user);

    Json& stream = outbound["streamSettings"];
    Json& reality = stream["realitySettings"];
    // Each key is paired with a pointer into the outbound, so the loop below writes straight into
    // the document. The pointers hold only while no member is added to these objects; spiderX is
    // therefore set after the loop.
    const std::pair<const char*, Json*> required[] = {
        {"security=", &stream["security"]}, {"fp=", &reality["fingerprint"]},
        {"pbk=", &reality["publicKey"]},    {"sni=", &reality["serverName"]},
        {"sid=", &reality["shortId"]},
    };
    for (const auto& [key, field] : required) {
        auto value = query_value(link, key);
        if (!value && source == LinkSource::ShareLink) {
            error = std::string(kRejected) + "the VLESS link has no \"" + key + "\"";
            return false;
        }
        *field = value.value_or("");
    }
    // Unlike the keys above, "spx=" may be missing from either source: a share link then gets "/",
    // a subscription element an empty string.
    const std::string spider_default = source == LinkSource::ShareLink ? "/" : "";
    reality["spiderX"] =
        replace_encoded_slashes(query_value(link, "spx=").value_or(spider_default));
    return true;
}

// The ampersand is tried before the fragment sign: "serviceName=a&x=1#n" gives "a", and so does
// "serviceName=a#n". Nothing is returned only when the key itself is absent, which makes
// fill_trojan refuse the link.
std::optional<std::string> grpc_service_name(std::string_view link) {
    const auto piece = piece_after(link, "serviceName=");
    if (!piece)
        return std::nullopt;
    if (piece->find('&') != std::string_view::npos)
        return std::string(text_before(*piece, "&"));
    if (piece->find('#') != std::string_view::npos)
        return std::string(text_before(*piece, "#"));
    return std::string("grpc");
}

// Takes each scheme except vless that extract_parts accepts. A type other than "ws" and "grpc"
// leaves the template's network as it is.
bool fill_trojan(Json& outbound, std::string_view link, const LinkParts& parts,
                 const std::string& address, std::int32_t port, LinkSource source,
                 std::string& error) {
    Json& server = outbound["settings"]["servers"][0];
    server["address"] = address;
    server["port"] = port;
    server["password"] = clean(parts.user);
    Json& stream = outbound["streamSettings"];
    stream["tlsSettings"]["serverName"] = parts.host;

    if (parts.type == "ws") {
        stream["network"] = "ws";
        // With an empty path the template's own wsSettings, if it has any, are kept; otherwise the
        // whole object is replaced.
        if (!parts.path.empty()) {
            stream["wsSettings"] = Json{{"headers", Json::object()}, {"path", parts.path}};
        }
    }
    // A share link keeps the protocol of its template.
    if (source == LinkSource::SubscriptionElement)
        outbound["protocol"] = parts.scheme;
    if (parts.type == "grpc") {
        const auto service_name = grpc_service_name(link);
        if (!service_name) {
            error = std::string(kRejected) + "the gRPC link has no \"serviceName=\"";
            return false;
        }
        stream["network"] = "grpc";
        stream["grpcSettings"] =
            Json{{"health_check_timeout", 20},     {"idle_timeout", 60},
                 {"initial_windows_size", 0},      {"multiMode", false},
                 {"permit_without_stream", false}, {"serviceName", *service_name}};
    }
    return true;
}

}  // namespace

Result<PreparedServer> prepare_server(std::string_view link, LinkSource source) {
    Result<LinkParts> parts = extract_parts(link);
    if (!parts)
        return fail({}, kRejected + parts.problem().log);
    const auto port = parse_port(clean(parts->port_text));
    if (!port)
        return fail({}, log_texts::import::kPortNotNumber);
    std::string address = clean(parts->host);
    // The address names a file inside the servers folder, so it must stay one plain file name
    // that the file system can make (a legal 253-character host name is not one).
    if (!is_safe_file_stem(address))
        return fail({}, std::string(kRejected) + "the host cannot name a server file");

    const bool is_vless = parts->scheme == "vless";
    if (parts->type == "grpc" && is_vless)
        return fail({}, std::string(kRejected) + "VLESS over gRPC is not supported");
    Json document = parts->type == "grpc" ? read_grpc_template()
                    : is_vless            ? read_vless_reality_template()
                                          : read_template();
    Json& outbound = document["outbounds"][0];
    std::string error;
    const bool filled = is_vless
                            ? fill_vless(outbound, link, *parts, address, *port, source, error)
                            : fill_trojan(outbound, link, *parts, address, *port, source, error);
    if (!filled)
        return fail({}, error);

    PreparedServer prepared;
    prepared.file_text = compact(document);
    prepared.entry = Json::object();
    prepared.key = {address, *port, percent_decode_name(parts->name)};
    prepared.entry[prepared.key.name] = Json{{"domain", parts->host}, {"port", *port}};
    prepared.address = std::move(address);
    prepared.host = std::move(parts->host);
    return prepared;
}

}  // namespace kvq::xray
