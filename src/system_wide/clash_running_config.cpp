#include "system_wide/clash_running_config.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "system_wide/running_config.hpp"
#include "system_wide/top_level_yaml.hpp"

namespace kvq::system_wide {
namespace {

// The keys the running file sets itself, and those it drops: another transparent port or a
// TUN device would capture traffic on terms of its own.
constexpr std::array<std::string_view, 5> kReplacedKeys = {"allow-lan", "redir-port", "dns",
                                                           "tproxy-port", "tun"};

// Built-in targets of a rule that do not go through a server.
constexpr std::array<std::string_view, 5> kNotThroughAServer = {"DIRECT", "REJECT", "REJECT-DROP",
                                                                "PASS", "COMPATIBLE"};

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

const YamlBlock* find_block(const YamlDocument& document, std::string_view key) {
    for (const YamlBlock& block : document.blocks) {
        if (block.key == key)
            return &block;
    }
    return nullptr;
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

// The target of the first MATCH (or its old name FINAL) rule in the top-level rules list.
bool match_target(const YamlDocument& document, std::string& target, std::string& error) {
    const YamlBlock* rules = find_block(document, "rules");
    if (rules == nullptr) {
        error = "there are no rules, so no default route for DNS queries";
        return false;
    }
    if (!rules->value.empty() && rules->value.front() != '#') {
        error = at_line(rules->first, "the rules are not a list of `- ` lines");
        return false;
    }
    for (const YamlEntry& entry : list_entries(document, *rules)) {
        std::string rule;
        if (!one_line_scalar(entry.text, rule)) {
            error = at_line(entry.line, "a rule that is not a one-line text");
            return false;
        }
        const std::size_t comma = rule.find(',');
        const std::string kind = upper(trim_blanks(std::string_view(rule).substr(0, comma)));
        if (kind != "MATCH" && kind != "FINAL")
            continue;
        const std::string_view rest =
            comma == std::string::npos ? "" : std::string_view(rule).substr(comma + 1);
        target = std::string(trim_blanks(rest.substr(0, rest.find(','))));
        if (target.empty()) {
            error = at_line(entry.line, "the MATCH rule names no proxy group");
            return false;
        }
        return true;
    }
    error = "the rules have no MATCH rule, so no default route for DNS queries";
    return false;
}

// The name goes after the `#` of a DNS server's address, where `&` and `=` separate options
// and `%` escapes.
bool fits_a_server_address(std::string_view name) {
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '&' || c == '=' || c == '%' || c == '#' ||
               static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

// The proxy group the default route takes: GLOBAL in global mode, else the MATCH rule's.
bool default_group(const YamlDocument& document, std::string& group, std::string& error) {
    std::string mode = "rule";
    const YamlBlock* mode_block = find_block(document, "mode");
    if (mode_block != nullptr && !one_line_scalar(mode_block->value, mode)) {
        error = at_line(mode_block->first, "the mode is not a one-line text");
        return false;
    }
    if (upper(mode) == "GLOBAL") {
        group = "GLOBAL";
    } else if (upper(mode) != "RULE") {
        error = "in mode \"" + mode + "\" traffic does not go through a proxy group";
        return false;
    } else if (!match_target(document, group, error)) {
        return false;
    }
    if (is_one_of(group, kNotThroughAServer)) {
        error = "the default route is " + group + ", not a proxy group";
        return false;
    }
    if (!fits_a_server_address(group)) {
        error = "the proxy group \"" + group +
                "\" has a character (& = % # or a control one) "
                "that a DNS server's address cannot carry";
        return false;
    }
    return true;
}

std::string single_quoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

std::string added_blocks(const std::string& resolver, const std::string& group,
                         std::string_view eol) {
    const std::vector<std::string> lines = {
        "# Added while all programs go through the VPN: redirected connections and DNS.",
        "allow-lan: false",
        "redir-port: " + std::to_string(kRedirectPort),
        "dns:",
        "  enable: true",
        "  listen: 127.0.0.1:" + std::to_string(kDnsPort),
        "  ipv6: false",
        "  enhanced-mode: redir-host",
        "  respect-rules: false",
        "  nameserver:",
        "    - " + single_quoted("tcp://" + resolver + "#" + group),
        // The servers' own names, asked of the resolver straight from the core's process, which
        // the helper does not redirect. Not the system's resolver: where systemd-resolved
        // answers, its queries are redirected into the DNS listener, which needs those servers.
        "  proxy-server-nameserver:",
        "    - " + resolver,
        "  default-nameserver:",
        "    - " + resolver,
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + std::string(eol);
    return text;
}

// Anchors (`&name`) defined in `text`.
std::vector<std::string> anchors(std::string_view text) {
    std::vector<std::string> names;
    for (std::size_t at = text.find('&'); at != std::string_view::npos;
         at = text.find('&', at + 1)) {
        if (at > 0 && std::string_view(" \t[{,").find(text[at - 1]) == std::string_view::npos)
            continue;
        const std::size_t end = text.find_first_of(" \t\r\n,[]{}", at + 1);
        if (end != at + 1)
            names.emplace_back(
                text.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
    }
    return names;
}

// The kept lines (those outside the replaced blocks), ending with a line break.
bool kept_text(const YamlDocument& document, std::string& kept, std::string& error) {
    std::vector<bool> replaced(document.lines.size(), false);
    for (const YamlBlock& block : document.blocks) {
        if (is_one_of(block.key, kReplacedKeys))
            std::fill(replaced.begin() + block.first, replaced.begin() + block.end, true);
    }
    std::string removed;
    for (std::size_t i = 0; i < document.lines.size(); ++i) {
        const YamlLine& line = document.lines[i];
        (replaced[i] ? removed : kept).append(line.text).append(line.end);
        if (!replaced[i] && line.end.empty())
            kept += document.line_break;
    }
    for (const std::string& name : anchors(removed)) {
        if (kept.find("*" + name) != std::string::npos) {
            error = "the anchor &" + name + " is used outside the block that is replaced";
            return false;
        }
    }
    return true;
}

}  // namespace

Result<std::string> clash_running_config(std::string_view clash_yaml, const std::string& resolver) {
    if (!is_ipv4_address(resolver))
        return fail({}, "the resolver is not an IPv4 address");
    const Result<YamlDocument> document = read_top_level_yaml(clash_yaml);
    std::string group, kept, error = document ? std::string() : document.problem().log;
    if (!document || !default_group(*document, group, error) || !kept_text(*document, kept, error))
        return fail({}, "clash.yaml cannot be extended for all programs: " + error);
    return kept + added_blocks(resolver, group, document->line_break);
}

}  // namespace kvq::system_wide
