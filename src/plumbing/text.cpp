/*
 * Decodes UTF-8 one sequence at a time. lead_byte turns the first byte into a length and a range
 * for the second, agreeing_prefix counts how far the bytes keep to that, and utf8_sequence_at
 * accepts a sequence when the count reaches the full length. Validation and trimming step by the
 * lengths it returns, while the lossy repair uses the prefix count itself to know how many bytes
 * one replacement stands for.
 */
#include "plumbing/text.hpp"

namespace kvq {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Sequence length announced by a lead byte and the range its second byte must fall in, which
// rules out overlong forms, surrogates and code points past U+10FFFF. Length 0: not a lead byte.
struct LeadByte {
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
};

LeadByte lead_byte(unsigned char c) {
    if (c < 0x80)
        return {1};
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF)
        return {2};
    if (c >= 0xE0 && c <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would make an overlong form of a code point under
        // U+0800; after 0xED one above 0x9F would make a surrogate.
        return {3, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF)};
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // After 0xF0 a second byte below 0x90 would encode what fits in three bytes; F4 8F BF BF
        // is U+10FFFF, the last code point.
        return {4, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF)};
    }
    return {};
}

// How many bytes from `at` agree with the sequence their lead byte announces (at least 1).
std::size_t agreeing_prefix(std::string_view text, std::size_t at, const LeadByte& lead) {
    std::size_t k = 1;
    while (k < lead.length && at + k < text.size()) {
        const auto b = static_cast<unsigned char>(text[at + k]);
        const bool fits = k == 1 ? (b >= lead.low && b <= lead.high) : (b >= 0x80 && b <= 0xBF);
        if (!fits)
            break;
        ++k;
    }
    return k;
}

// Length of the well-formed sequence that ends just before `end`, or 0.
std::size_t sequence_before(std::string_view text, std::size_t end, char32_t& code_point) {
    for (std::size_t n = 1; n <= 4 && n <= end; ++n) {
        // The length must equal n, as a longer sequence would run past `end` and a shorter one
        // stop before it. For C3 A9, n = 1 meets a continuation byte and gets 0, then n = 2
        // matches.
        if (utf8_sequence_at(text, end - n, code_point) == n)
            return n;
    }
    return 0;
}

}  // namespace

std::size_t utf8_sequence_at(std::string_view text, std::size_t at, char32_t& code_point) {
    if (at >= text.size())
        return 0;
    const auto c = static_cast<unsigned char>(text[at]);
    const LeadByte lead = lead_byte(c);
    if (lead.length == 0 || agreeing_prefix(text, at, lead) != lead.length)
        return 0;
    // The shift leaves the lead byte's payload bits: masks 0x1F, 0x0F and 0x07 for lengths 2, 3
    // and 4. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code_point = lead.length == 1 ? c : c & (0x7F >> lead.length);
    for (std::size_t i = 1; i < lead.length; ++i) {
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    return lead.length;
}

bool is_valid_utf8(std::string_view text) {
    char32_t ignored;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_at(text, at, ignored);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const LeadByte lead = lead_byte(static_cast<unsigned char>(bytes[at]));
        const std::size_t length = lead.length == 0 ? 1 : agreeing_prefix(bytes, at, lead);
        // A byte that can start nothing has length 1 against lead.length 0, so it is replaced too.
        // E2 82 41 becomes one U+FFFD for the first two bytes, then "A".
        if (length == lead.length) {
            out.append(bytes.substr(at, length));
        } else {
            out.append(kReplacement);
        }
        at += length;
    }
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    char32_t c = 0;
    std::size_t begin = 0;
    while (std::size_t n = utf8_sequence_at(text, begin, c)) {
        if (!is_white_space(c))
            break;
        begin += n;
    }
    std::size_t end = text.size();
    // Text of white space alone has left `begin` at its end, so nothing is scanned backwards and
    // the result is empty.
    while (end > begin) {
        const std::size_t n = sequence_before(text, end, c);
        if (n == 0 || !is_white_space(c))
            break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos;) {
        out.append(text.substr(start, at - start));
        out.append(to);
        // The search goes on after the match, so matches do not overlap: "aa" replaced by "b" in
        // "aaa" gives "ba".
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

}  // namespace kvq
