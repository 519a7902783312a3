/*
 * Small helpers around the JSON library: printing, parsing without exceptions for malformed text,
 * lookup that tolerates missing members, and quoting text for display.
 */
#include "core/json.hpp"

#include <algorithm>
#include <cstdio>

namespace kvq {

std::string compact(const Json& value) {
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool parse_json(std::string_view text, Json& out, std::string& error) {
    try {
        // A parse error is thrown before the assignment, so `out` then keeps its former value.
        out = Json::parse(text.begin(), text.end());
        return true;
    } catch (const Json::parse_error& e) {
        error = e.what();
        return false;
    }
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    // Unsigned matters: as negative chars, the bytes of UTF-8 sequences from 0x80 up would pass
    // the `< 0x20` test and be escaped.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
    return out;
}

Json member(const Json& value, const char* key) {
    if (value.is_object()) {
        if (auto it = value.find(key); it != value.end())
            return *it;
    }
    return nullptr;
}

std::string unquoted_text(const Json& value) {
    std::string text = compact(value);
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

}  // namespace kvq
