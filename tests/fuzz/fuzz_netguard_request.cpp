// Drives the root helper's request reader with any bytes, split into pieces as a pipe may deliver
// them: no line longer than the limit reaches the parser, and whatever the parser accepts is
// exactly the line its request formats back to (so no byte outside the grammar gets through).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "netguard/request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the piece size, the rest is the stream.
    const std::size_t piece = 1 + data[0] % 64;
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    kvq::netguard::RequestLines lines;
    const auto check = [](std::string_view line, bool too_long) {
        if (too_long)
            return;
        if (line.size() > kvq::netguard::kMaxRequestLength || line.find('\n') != line.npos)
            __builtin_trap();
        const auto request = kvq::netguard::parse_request(line);
        if (request) {
            if (kvq::netguard::format_request(*request) != line)
                __builtin_trap();
        } else if (request.problem().log.empty()) {
            __builtin_trap();
        }
    };
    while (!stream.empty()) {
        lines.feed(stream.substr(0, piece), check);
        stream.remove_prefix(std::min(piece, stream.size()));
    }
    return 0;
}
