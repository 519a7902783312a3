// Drives the strict base64 decoder: whatever it accepts must re-encode to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plumbing/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto decoded = kvq::base64::decode(text);
    if (decoded) {
        if (kvq::base64::encode(*decoded) != text)
            __builtin_trap();  // only canonical text passes
    } else if (decoded.problem().log.empty()) {
        __builtin_trap();
    }
    // And every byte string survives the round trip.
    const auto round_trip = kvq::base64::decode(kvq::base64::encode(text));
    if (!round_trip || *round_trip != text)
        __builtin_trap();
    return 0;
}
