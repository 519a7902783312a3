/*
 * Fetches the stored subscription as Clash text and turns the answer into the text of a config,
 * with separate steps to detect load balancing in it and to store that result. The steps share no
 * state except the config document, which fetch_answer reads and store_auto_support changes.
 * Nothing here writes the resulting text to a file; that is left to the caller.
 */
#include "clash/clash_config.hpp"

#include "config/config.hpp"
#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/logger.hpp"

namespace kvq::clash {
namespace {

std::string subscription_address() {
    const Json document = Config::read();
    if (document.is_object()) {
        if (auto it = document.find("sub"); it != document.end() && it->is_string()) {
            return it->get<std::string>();
        }
    }
    return {};  // a missing or non-text `sub` fails like an empty address
}

// One pass over the original text: pieces that only meet after a removal stay.
std::string remove_all(std::string_view text, std::string_view piece) {
    // `piece` must not be empty, or `from` would never move on. Removing "ab" from "aabb" leaves
    // "ab", since the search resumes after the match in the original.
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos;
         at = text.find(piece, from)) {
        out.append(text, from, at - from);
        from = at + piece.size();
    }
    out.append(text, from);
    return out;
}

// Length of the Unicode White_Space character starting at `text[at]`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned char c = byte(at);
    if ((c >= 0x09 && c <= 0x0d) || c == 0x20)
        return 1;
    if (c == 0xc2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xa0))
        return 2;
    if (c == 0xe1 && byte(at + 1) == 0x9a && byte(at + 2) == 0x80)
        return 3;  // U+1680
    if (c == 0xe2 && byte(at + 1) == 0x80) {
        const unsigned char d = byte(at + 2);
        if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf)
            return 3;
    }
    if (c == 0xe2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9f)
        return 3;  // U+205F
    if (c == 0xe3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80)
        return 3;  // U+3000
    return 0;
}

// Length of the White_Space character that ends just before `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    // Steps back one to three bytes and accepts a start only if its character fills exactly the
    // gap up to `end`. For e3 80 80 the lengths 1 and 2 start on a continuation byte and give 0;
    // length 3 matches.
    for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
        if (white_space_at(text, end - length) == length)
            return length;
    }
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    // Ends at the end of the text too, since bytes past it read as 0, which is not white space.
    // Text of white space alone leaves `begin` at the size and yields an empty view.
    while (std::size_t n = white_space_at(text, begin))
        begin += n;
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t n = white_space_before(text, end);
        if (n == 0)
            break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

std::optional<std::string> fetch_answer() {
    http::Request request;
    request.url = subscription_address();
    request.user_agent = "Clash";
    std::string error;
    auto response = http::get(request, error);
    if (!response) {
        log::error("ERROR: Could not get the sub: " + error);
        return std::nullopt;
    }
    return http::to_utf8_lossy(response->body);
}

bool has_auto_support(std::string_view answer) {
    return answer.find("load-balance") != std::string_view::npos;
}

void store_auto_support(bool supported) {
    Config::update([supported](Json& document) { document["auto_support"] = supported; });
}

std::string clash_yaml_text(std::string_view answer) {
    // Only the exact spelling, spaces included, is removed, and the line's indent and line break
    // stay behind. `adapted` must be a named string, because the trimmed view below points into
    // it.
    const std::string adapted =
        remove_all(remove_all(answer, "- GEOIP, CN, DIRECT"), "- GEOIP, RU, DIRECT");
    std::string text = "mixed-port: 61000\nmode: rule\n\n";
    text += trim_white_space(adapted);
    return text;
}

}  // namespace kvq::clash
