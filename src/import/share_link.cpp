/*
 * Cuts a share link into parts by searching for fixed separators, and cleans or hides pieces of
 * it. The helpers return views into the caller's text, and extract_parts copies what it needs into
 * LinkParts. extract_parts and redact_link both ask user_part_end where the user part stops, so
 * the part that is read as credential is the part that is hidden.
 */
#include "import/share_link.hpp"

#include "plumbing/text.hpp"

namespace kvq::xray {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string_view> piece_after(std::string_view text, std::string_view separator) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = text.substr(at + separator.size());
    return rest.substr(0, rest.find(separator));
}

std::string_view text_before(std::string_view text, std::string_view separator) {
    return text.substr(0, text.find(separator));
}

std::size_t user_part_end(std::string_view link) {
    const std::size_t first = link.find('@');
    if (first == std::string_view::npos)
        return first;
    return link.substr(0, link.find_first_of("?#", first)).rfind('@');
}

Result<LinkParts> extract_parts(std::string_view link) {
    LinkParts parts;
    const auto name = piece_after(link, "#");
    if (!name)
        return fail({}, "the link has no \"#\"");
    parts.name = *name;
    const std::size_t at = user_part_end(link);
    if (at == std::string_view::npos)
        return fail({}, "the link has no \"@\"");
    // The substring starts with the "@" itself, so this piece always exists and is dereferenced
    // below without a test.
    const auto after_at = piece_after(link.substr(at), "@");
    parts.host = text_before(*after_at, ":");
    parts.scheme = text_before(link, "://");
    const auto after_colon = piece_after(*after_at, ":");
    if (!after_colon)
        return fail({}, "the link has no \":\" after the \"@\"");
    parts.port_text = text_before(text_before(*after_colon, "?"), "#");
    // Only the text before the "@" is searched, so a "://" later in the link cannot stand in for a
    // missing scheme.
    const auto user = piece_after(link.substr(0, at), "://");
    if (!user)
        return fail({}, "the link has no \"://\" before the \"@\"");
    parts.user = *user;
    const auto type = piece_after(link, "&type=");
    parts.type = type ? text_before(*type, "&") : " ";
    const auto path = piece_after(link, "&path=");
    parts.path = replace_encoded_slashes(path ? text_before(*path, "#") : " ");
    return parts;
}

std::optional<std::string> query_value(std::string_view link, std::string_view key) {
    const auto piece = piece_after(link, key);
    if (!piece)
        return std::nullopt;
    return std::string(text_before(*piece, "&"));
}

std::string clean(std::string_view text) {
    return std::string(trim_white_space(replace_all(text, "\n", "")));
}

std::optional<std::int32_t> parse_port(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    // The negative side reaches one further: "-2147483648" passes and "2147483648" does not.
    // Testing after every digit also keeps the 64-bit value from overflowing on long input.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::string percent_decode_name(std::string_view name) {
    std::string bytes;
    bytes.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Both digits must lie inside the text, so a cut-off "%4" at the end is kept as it stands.
        // "%41" gives 4 * 16 + 1 = 65, the letter "A".
        if (name[i] == '%' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 &&
            hex_value(name[i + 2]) >= 0) {
            bytes.push_back(
                static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2])));
            i += 2;
        } else {
            bytes.push_back(name[i]);
        }
    }
    // Decoding to UTF-8 waits until all bytes are collected, because one character may span
    // several escapes, as "%C3%A9" does.
    return to_utf8_lossy(bytes);
}

std::string replace_encoded_slashes(std::string_view text) {
    return replace_all(text, "%2F", "/");
}

std::string redact_link(std::string_view link) {
    const std::size_t scheme_end = link.find("://");
    const std::size_t at = user_part_end(link);
    std::string out;
    if (scheme_end != std::string_view::npos && at != std::string_view::npos && at > scheme_end) {
        out.append(link.substr(0, scheme_end + 3));
        out.append(link.substr(at));
    } else if (at != std::string_view::npos) {
        out.append(link.substr(at));  // whatever precedes the "@" may be the credential
    } else if (scheme_end != std::string_view::npos) {
        out.append(link.substr(0, scheme_end + 3));  // no "@": the rest may be the credential
    } else {
        out.append(link);
    }
    return out;
}

}  // namespace kvq::xray
