// Turning one share link into a filled server file and its server entry, without touching any
// file: the pure step of an import, shared by single links and subscription lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "import/server_names.hpp"
#include "plumbing/json.hpp"

namespace kvq::xray {

// Single links are strict about VLESS parameters; subscription elements take defaults and
// write their scheme as the outbound protocol.
enum class LinkSource { ShareLink, SubscriptionElement };

struct PreparedServer {
    std::string address;    // cleaned host; the server file is named after it unless the host
                            // has other servers (server_names.hpp)
    std::string host;       // host as cut out of the link
    std::string file_text;  // the filled template in compact JSON
    Json entry;             // {name: {"domain": host, "port": port}}
    ServerKey key;          // what it is matched by from one import to the next
};

// Parses `link` and fills its template. A rejected link gives a problem whose log is the
// error-level log message (never containing the link's user part).
Result<PreparedServer> prepare_server(std::string_view link, LinkSource source);

}  // namespace kvq::xray
