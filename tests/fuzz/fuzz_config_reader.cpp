// Drives the configuration reader with arbitrary bytes: it must never throw or crash, and what it
// accepts must come back unchanged from its compact form (the form every update writes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plumbing/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kvq::Json document;
    std::string error;
    if (!kvq::parse_json(text, document, error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    const std::string written = kvq::compact(document);
    kvq::Json again;
    if (!kvq::parse_json(written, again, error) || again != document)
        __builtin_trap();
    if (kvq::compact(again) != written)
        __builtin_trap();
    return 0;
}
