// SHA-256 of downloaded bytes and the digests a release publishes for them.
#pragma once

#include <string>
#include <string_view>

namespace kvq::cores {

// Lower-case hex.
std::string sha256_hex(std::string_view bytes);

// `hex` lower-cased when it is 64 hex digits; empty otherwise.
std::string normalized_sha256(std::string_view hex);

// The digest in the "SHA2-256=" line of an xray `.dgst` file, lower-case; empty when there is
// no such line with 64 hex digits.
std::string sha256_of_dgst(std::string_view dgst_text);

}  // namespace kvq::cores
