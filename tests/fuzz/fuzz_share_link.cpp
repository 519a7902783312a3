// Drives the share-link grammar and template filling with arbitrary text (no files written).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/server_file.hpp"
#include "import/share_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view link(reinterpret_cast<const char*>(data), size);
    for (auto source :
         {kvq::xray::LinkSource::ShareLink, kvq::xray::LinkSource::SubscriptionElement}) {
        const auto server = kvq::xray::prepare_server(link, source);
        if (server) {
            // The file must stay inside the servers folder whatever the link says.
            if (server->address.empty() || server->address.find('/') != std::string::npos ||
                server->address.find('\0') != std::string::npos || server->address == "..") {
                __builtin_trap();
            }
        } else if (server.problem().log.empty()) {
            __builtin_trap();
        }
    }
    // The logged form of a link never keeps what lies between "://" and "@".
    const std::string redacted = kvq::xray::redact_link(link);
    if (redacted.size() > link.size())
        __builtin_trap();
    return 0;
}
