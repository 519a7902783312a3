/*
 * Cuts YAML text into lines and top-level blocks by looking at column 0, without building a tree.
 * read_top_level_yaml has split_lines cut the text, then walks the lines once: a key at column 0
 * opens a block and ends the one before, and other lines fall to the open block. Forms such as a
 * second document or a top-level merge key are refused with their line number. list_entries and
 * one_line_scalar then read a block's entries and single values on demand. Indexes into the lines
 * count from 0, messages from 1.
 */
#include "system_wide/top_level_yaml.hpp"

namespace kvq::system_wide {
namespace {

constexpr auto npos = std::string_view::npos;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_left(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    return text;
}

// A tab counts as one column, like a space.
std::size_t indentation(std::string_view line) {
    return line.size() - trim_left(line).size();
}

// Index of the quote closing the quoted scalar that `text` starts with, or npos.
std::size_t closing_quote(std::string_view text) {
    // The text must not be empty, and its first character is taken as the quote to look for.
    const char quote = text.front();
    for (std::size_t i = 1; i < text.size(); ++i) {
        // A backslash escapes in double quotes only: "a\"b" closes at index 5, not 3. In 'it''s'
        // the pair at 3 and 4 is stepped over, and the result is 6.
        if (quote == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'')
                ++i;  // '' is a quote inside a single-quoted scalar
            else
                return i;
        }
    }
    return npos;
}

// A quote opens a scalar only where a node starts, not inside a plain one (as in "it's").
bool flow_collection_closes(std::string_view text) {
    // Both kinds of bracket share one depth: they are counted, not matched by kind.
    int depth = 0;
    char before = '[';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // In [it's, 'a]'] the first quote follows a t and is plain text; the second follows a
        // comma and opens a scalar, so the ] inside it is not counted and the depth ends at 0.
        if ((c == '"' || c == '\'') &&
            (before == '[' || before == '{' || before == ',' || before == ':')) {
            const std::size_t close = closing_quote(text.substr(i));
            if (close == npos)
                return false;
            i += close;
        } else if (c == '#' && i > 0 && is_blank(text[i - 1])) {
            break;  // a comment
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        if (!is_blank(text[i]))
            before = text[i];
    }
    return depth <= 0;
}

// The value a line gives its key or entry, after any `- ` markers and `key:`; false when the
// line's node is a quoted key that does not close.
bool node_value(std::string_view line, std::string_view& value) {
    std::string_view node = trim_left(line);
    // For - - name: x both markers go, and then the key, which leaves x. A node without a key, as
    // in - [a, b], is itself the value.
    while (!node.empty() && node.front() == '-' && (node.size() == 1 || is_blank(node[1])))
        node = trim_left(node.substr(1));
    value = node;
    if (node.empty())
        return true;
    // The search for the key's colon starts behind a leading quoted scalar, so - "a: b" has no key
    // and keeps its text whole.
    std::size_t key_end = 0;
    if (node.front() == '"' || node.front() == '\'') {
        key_end = closing_quote(node);
        if (key_end == npos)
            return false;
        ++key_end;
    }
    for (std::size_t i = key_end; i < node.size(); ++i) {
        if (node[i] == '#' && i > 0 && is_blank(node[i - 1]))
            break;
        if (node[i] == ':' && (i + 1 == node.size() || is_blank(node[i + 1]))) {
            value = trim_left(node.substr(i + 1));
            break;
        }
    }
    return true;
}

// The value without its anchor and tag (`&name`, `!tag`).
std::string_view without_properties(std::string_view value) {
    // Anchor and tag may come in either order: &a !t | leaves |, and &a alone leaves nothing.
    while (!value.empty() && (value.front() == '&' || value.front() == '!')) {
        std::size_t blank = 0;
        while (blank < value.size() && !is_blank(value[blank]))
            ++blank;
        value = trim_left(value.substr(blank));
    }
    return value;
}

// Whether the line starts a quoted scalar or flow collection that goes on past it: those may
// go on at column 0, where a text split would take their words for a key.
bool goes_on_past_its_line(std::string_view line) {
    std::string_view value;
    if (!node_value(line, value))
        return true;
    value = without_properties(value);
    // The content, if there is some, stands on the lines below, which the caller's loop looks at
    // in their turn.
    if (value.empty())
        return false;
    if (value.front() == '"' || value.front() == '\'')
        return closing_quote(value) == npos;
    if (value.front() == '[' || value.front() == '{')
        return !flow_collection_closes(value);
    return false;
}

bool starts_block_scalar(std::string_view line) {
    std::string_view value;
    // The result can be ignored: the caller has already refused a line whose quoted key does not
    // close.
    node_value(line, value);
    value = without_properties(value);
    return !value.empty() && (value.front() == '|' || value.front() == '>');
}

bool split_lines(std::string_view text, std::vector<YamlLine>& lines, std::string& error) {
    std::size_t start = 0;
    // A final line feed gives no empty last line: a text of one line with its feed yields one
    // entry. Without the feed, the last line has an empty end, so joining each text and end gives
    // the input back.
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        std::string_view line = text.substr(start, feed == npos ? npos : feed - start);
        std::string_view end = feed == npos ? "" : "\n";
        if (feed != npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            end = "\r\n";
        }
        // YAML also takes a lone carriage return as a line break, so what follows it would be a
        // line that this split does not see.
        if (line.find('\r') != npos) {
            error = at_line(lines.size(), "a carriage return that does not end the line");
            return false;
        }
        lines.push_back({line, end});
        start = feed == npos ? text.size() : feed + 1;
    }
    return true;
}

// The key of a column-0 line `key:` or `key: value`, and that value.
bool read_key(std::string_view line, std::string& key, std::string_view& value) {
    std::size_t colon = 0;
    if (line.front() == '"' || line.front() == '\'') {
        const std::size_t close = closing_quote(line);
        // A double-quoted key with a backslash fails here, since one_line_scalar does not decode
        // escapes.
        if (close == npos || !one_line_scalar(line.substr(0, close + 1), key))
            return false;
        colon = line.find_first_not_of(" \t", close + 1);
        if (colon == npos || line[colon] != ':')
            return false;
    } else {
        // The key may hold colons of its own: a:b: c has the key a:b and the value c.
        for (colon = 0; colon < line.size(); ++colon) {
            if (line[colon] == '#' && colon > 0 && is_blank(line[colon - 1]))
                return false;
            if (line[colon] == ':' && (colon + 1 == line.size() || is_blank(line[colon + 1])))
                break;
        }
        if (colon == line.size())
            return false;
        key = std::string(trim_blanks(line.substr(0, colon)));
    }
    // Only a quoted key can fail here, as in "a":1; the plain branch has stopped at a colon that
    // passes this test.
    if (colon + 1 < line.size() && !is_blank(line[colon + 1]))
        return false;
    // A trailing comment is still part of this value; one_line_scalar drops it.
    value = trim_blanks(line.substr(colon + 1));
    return true;
}

bool is_document_marker(std::string_view line) {
    return (line.starts_with("---") || line.starts_with("...")) &&
           (line.size() == 3 || is_blank(line[3]));
}

bool is_entry(std::string_view line) {
    // The line must not be empty. A line of three dashes is no entry, as its second character is
    // not blank, and so it reaches the marker check in top_level_key.
    return line.front() == '-' && (line.size() == 1 || is_blank(line[1]));
}

// A column-0 line that starts a top-level block: its key and value, or an error.
bool top_level_key(std::string_view line, std::size_t index, YamlBlock& block, std::string& error) {
    if (is_document_marker(line) || line.front() == '%') {
        error = at_line(index, "a document marker or directive; only one document is supported");
        return false;
    }
    // These open something other than a simple key, such as ? a complex key, & an anchor or [ a
    // flow collection, or are reserved by YAML.
    if (std::string_view("?[]{}&*!|>@`,").find(line.front()) != npos) {
        error = at_line(index, std::string("a top-level line starting with '") + line.front() +
                                   "' is not supported");
        return false;
    }
    if (!read_key(line, block.key, block.value)) {
        error = at_line(index, "neither indented nor a `key:` line");
        return false;
    }
    // A merge brings in keys that no top-level line shows, so a search of the blocks by key would
    // miss them.
    if (block.key == "<<") {
        error = at_line(index, "a merge key (<<) at the top level is not supported");
        return false;
    }
    return true;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
    text = trim_left(text);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string at_line(std::size_t index, const std::string& what) {
    return "line " + std::to_string(index + 1) + ": " + what;
}

std::vector<YamlEntry> list_entries(const YamlDocument& document, const YamlBlock& block) {
    std::vector<YamlEntry> entries;
    std::size_t entry_indent = npos;
    for (std::size_t i = block.first + 1; i < block.end; ++i) {
        const std::string_view line = document.lines[i].text;
        const std::string_view content = trim_left(line);
        if (content.empty() || !is_entry(content))
            continue;
        // The first entry sets the indentation for the block. With it at 2, a - x at 6 belongs to
        // a list inside an entry and is left out.
        if (entry_indent == npos)
            entry_indent = indentation(line);
        if (indentation(line) == entry_indent)
            entries.push_back({i, trim_blanks(content.substr(1))});
    }
    return entries;
}

// On false, value is left as it was. Empty text is a scalar too and gives an empty value.
bool one_line_scalar(std::string_view text, std::string& value) {
    text = trim_blanks(text);
    if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
        const std::size_t close = closing_quote(text);
        if (close == npos)
            return false;
        const std::string_view after = trim_left(text.substr(close + 1));
        const std::string_view inner = text.substr(1, close - 1);
        // A double-quoted text with a backslash is refused rather than returned undecoded; in
        // single quotes a backslash is an ordinary character and passes.
        if ((!after.empty() && after.front() != '#') ||
            (text.front() == '"' && inner.find('\\') != npos))
            return false;
        value.clear();
        for (std::size_t i = 0; i < inner.size(); ++i) {
            value += inner[i];
            // closing_quote stopped at the first unpaired quote, so one met inside starts a pair:
            // 'it''s' gives it's.
            if (text.front() == '\'' && inner[i] == '\'')
                ++i;  // '' stands for one quote
        }
        return true;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        // Only a # behind a blank starts a comment: a#b # c gives a#b.
        if (text[i] == '#' && is_blank(text[i - 1])) {
            text = trim_blanks(text.substr(0, i));
            break;
        }
    }
    // Flow collections, anchors, aliases, tags, block scalars and a bare comment are not plain
    // scalars.
    if (!text.empty() && std::string_view("[{&*!|>#").find(text.front()) != npos)
        return false;
    value = std::string(text);
    return true;
}

Result<YamlDocument> read_top_level_yaml(std::string_view text) {
    YamlDocument document;
    std::string error;
    if (!split_lines(text, document.lines, error))
        return fail({}, error);
    // The first line's ending decides for the whole document, even where endings are mixed.
    if (!document.lines.empty() && document.lines.front().end == "\r\n")
        document.line_break = "\r\n";
    // Lines deeper than a block scalar's own line are its text, not YAML.
    std::size_t scalar_line_indent = npos;
    for (std::size_t i = 0; i < document.lines.size(); ++i) {
        const std::string_view line = document.lines[i].text;
        const std::string_view content = trim_left(line);
        // Comes before the scalar test, so blank lines and # lines end neither a block scalar nor
        // a block, even at column 0.
        if (content.empty() || content.front() == '#')
            continue;
        // After note: | at indentation 2, lines at 3 or more are passed over, and the first one at
        // 2 or less is read as YAML again.
        if (scalar_line_indent != npos && indentation(line) > scalar_line_indent)
            continue;
        scalar_line_indent = npos;
        // YAML lets a key's list stand at the key's own indentation, so a dash at column 0 belongs
        // to the open block.
        if (!is_blank(line.front()) && !is_entry(line)) {
            YamlBlock block;
            if (!top_level_key(line, i, block, error))
                return fail({}, error);
            // The end is exclusive. Blank lines and comments above a key thus fall to the block
            // before it, and those above the first key to none; the last block runs to the end of
            // the text.
            if (!document.blocks.empty())
                document.blocks.back().end = i;
            block.first = i;
            block.end = document.lines.size();
            document.blocks.push_back(std::move(block));
        } else if (document.blocks.empty()) {
            return fail({}, at_line(i, "content before the first top-level key"));
        }
        if (goes_on_past_its_line(line))
            return fail({}, at_line(i, "a quoted or flow value that goes on past its line"));
        if (starts_block_scalar(line))
            scalar_line_indent = indentation(line);
    }
    return document;
}

}  // namespace kvq::system_wide
