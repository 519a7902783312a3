/*
 * Prepares a note's summary and body for display: control characters go first, then the length is
 * capped, and the body is also given in an escaped form.
 */
#include "notify/note_text.hpp"

#include "plumbing/text.hpp"

namespace kvq::notify {
namespace {

constexpr std::string_view kEllipsis = "…";

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

}  // namespace

ShownTexts shown_texts(const Note& note) {
    std::string body = plain_text(note.body, kMaxBodyChars);
    // Escaping comes after the cut, so no entity is split; the markup may therefore be longer than
    // kMaxBodyChars.
    std::string body_markup = markup_escaped(body);
    return {plain_text(note.summary, kMaxSummaryChars), std::move(body), std::move(body_markup)};
}

std::string plain_text(std::string_view text, std::size_t max_chars) {
    const std::string valid = to_utf8_lossy(text);
    std::string out;
    std::size_t chars = 0;
    std::size_t before_last = 0;  // bytes of out before its last character
    for (std::size_t at = 0; at < valid.size();) {
        char32_t c = 0;
        const std::size_t length = utf8_sequence_at(valid, at, c);
        if (!is_control(c)) {
            // Only a further visible character triggers the cut, so text of exactly max_chars
            // stays whole. With a limit of 3, "abcd" drops back to "ab" and becomes "ab…", the
            // ellipsis counting as the third character.
            if (chars == max_chars) {
                out.resize(before_last);
                return max_chars == 0 ? out : out.append(kEllipsis);
            }
            before_last = out.size();
            out.append(valid, at, length);
            ++chars;
        }
        at += length;
    }
    return out;
}

// A single pass over the input, so the '&' of an entity just written is not escaped again.
std::string markup_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace kvq::notify
