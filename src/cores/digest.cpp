/*
 * Computes SHA-256 as hex and brings published digests to the same lower-case form, so that the
 * two can be compared as plain strings. sha256_of_dgst only finds the value and leaves judging it
 * to normalized_sha256.
 */
#include "cores/digest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace kvq::cores {

std::string sha256_hex(std::string_view bytes) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), hash, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half comes first: byte 0xAF becomes "af".
        hex.push_back(kHex[hash[i] >> 4]);
        hex.push_back(kHex[hash[i] & 0xf]);
    }
    return hex;
}

std::string normalized_sha256(std::string_view hex) {
    if (hex.size() != 64 || !std::all_of(hex.begin(), hex.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        }))
        return {};
    std::string digest(hex);
    for (char& c : digest)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return digest;
}

std::string sha256_of_dgst(std::string_view text) {
    constexpr std::string_view key = "SHA2-256=";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The key must stand at the very start of the line; an indented one is passed over.
        if (line.substr(0, key.size()) != key)
            continue;
        line.remove_prefix(key.size());
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
            line.remove_prefix(1);
        // This also drops the carriage return of a CRLF line, which would otherwise make 65
        // characters of 64.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.remove_suffix(1);
        // The first line with the key decides: if its value is unusable, later lines are not
        // tried.
        return normalized_sha256(line);
    }
    return {};
}

}  // namespace kvq::cores
