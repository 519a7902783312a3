// Drives the configuration reader with arbitrary bytes: it must never throw or crash, and what it
// accepts must come back unchanged from its compact form (the form every update writes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plumbing/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kvq::Result<kvq::Json> parsed = kvq::parse_json(text);
    if (!parsed) {
        if (parsed.problem().log.empty())
            __builtin_trap();
        return 0;
    }
    const kvq::Json& document = *parsed;
    const std::string written = kvq::compact(document);
    const kvq::Result<kvq::Json> again = kvq::parse_json(written);
    if (!again || *again != document)
        __builtin_trap();
    if (kvq::compact(*again) != written)
        __builtin_trap();
    return 0;
}
