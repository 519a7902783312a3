#include "plumbing/json.hpp"

#include <algorithm>
#include <cstdio>

namespace kvq {
namespace {

// The library's DOM builder with a nesting limit, keeping the reason of a failure instead of
// throwing it.
class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<Json> {
  public:
    explicit BoundedDomParser(Json& root) : json_sax_dom_parser(root, false) {}

    bool start_object(std::size_t size) {
        return enter() && json_sax_dom_parser::start_object(size);
    }
    bool start_array(std::size_t size) { return enter() && json_sax_dom_parser::start_array(size); }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& error) {
        position_ = position;
        last_token_ = last_token;
        error_id_ = error.id;
        message_ = error.what();
        return false;
    }

    // Why parsing stopped, in words that quote nothing from `text`.
    std::string failure(std::string_view text) const {
        if (too_deep_)
            return "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        if (error_id_ == kNumberOverflow)
            return "number out of range at " + line_and_column(text, position_);
        return without_excerpt(message_, last_token_);
    }

  private:
    static constexpr int kNumberOverflow = 406;

    bool enter() {
        too_deep_ = ++depth_ > kMaxJsonDepth;
        return !too_deep_;
    }

    static std::string line_and_column(std::string_view text, std::size_t position) {
        const std::string_view before = text.substr(0, std::min(position, text.size()));
        const std::size_t line_start = before.rfind('\n') + 1;  // npos + 1 == 0
        const auto lines = std::count(before.begin(), before.end(), '\n');
        return "line " + std::to_string(lines + 1) + ", column " +
               std::to_string(before.size() - line_start);
    }

    // The library's message names line and column and then quotes the token it stopped at
    // ("; last read: '...'"); that quote is a piece of the text and goes.
    static std::string without_excerpt(std::string message, const std::string& token) {
        const std::string excerpt = "; last read: '" + token + "'";
        if (auto at = message.find(excerpt); at != std::string::npos)
            message.erase(at, excerpt.size());
        return message;
    }

    std::size_t depth_ = 0;
    bool too_deep_ = false;
    std::size_t position_ = 0;
    std::string last_token_;
    int error_id_ = 0;
    std::string message_ = "the text is not JSON";
};

}  // namespace

std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<Json> parse_json(std::string_view text) {
    Json document;
    BoundedDomParser parser(document);
    try {
        if (Json::sax_parse(text.begin(), text.end(), &parser))
            return document;
        return fail({}, parser.failure(text));
    } catch (const std::exception&) {
        return fail({}, "the text could not be read");  // only memory exhaustion gets here
    }
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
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
