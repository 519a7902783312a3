#include "update/update_check.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "plumbing/http_client.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/text.hpp"
#include "service_endpoints.hpp"

namespace kvq::update {
namespace {

std::uint32_t read_piece(std::string_view piece) {
    if (piece.size() > 1 && piece[0] == '+')
        piece.remove_prefix(1);
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    return ec == std::errc{} && ptr == piece.data() + piece.size() ? value : 0;
}

// Splits at every "."; an empty text is one empty piece.
std::vector<std::uint32_t> read_version(std::string_view text) {
    std::vector<std::uint32_t> numbers;
    for (;;) {
        const std::size_t dot = text.find('.');
        numbers.push_back(read_piece(text.substr(0, dot)));
        if (dot == std::string_view::npos)
            return numbers;
        text.remove_prefix(dot + 1);
    }
}

// The longest version text taken from the service: ample for any dotted version.
constexpr std::size_t kMaxVersionChars = 32;
// What is read of the version answer at most; a longer one is no version and fails the request.
constexpr std::size_t kMaxAnswerBytes = 256;

bool is_version_text(std::string_view text) {
    if (text.empty() || text.size() > kMaxVersionChars || text.front() == '.' ||
        text.back() == '.' || text.find("..") != std::string_view::npos)
        return false;
    return text.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> named_version(std::string_view answer) {
    std::string_view version = answer;
    if (version.ends_with("\r\n"))
        version.remove_suffix(2);
    else if (version.ends_with('\n'))
        version.remove_suffix(1);
    if (!is_version_text(version))
        return std::nullopt;
    return std::string(version);
}

bool is_newer_version(std::string_view current, std::string_view newest) {
    const auto ours = read_version(current);
    const auto theirs = read_version(newest);
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        if (ours[i] != theirs[i])
            return ours[i] < theirs[i];
    }
    return false;
}

std::optional<std::string> newer_version() {
    http::Request request;
    request.url = service::kVersionAddress;
    request.max_body_bytes = kMaxAnswerBytes;
    const Result<http::Response> response = http::get(request);
    if (!response) {
        log::error(response.problem().log);
        return std::nullopt;
    }
    const std::string newest = to_utf8_lossy(response->body);
    log::info(log_texts::update::kCurrentVersion + std::string(kCurrentVersion));
    log::info(log_texts::update::kNewestVersion + newest);
    const auto version = named_version(newest);
    if (!version || !is_newer_version(kCurrentVersion, newest))
        return std::nullopt;
    return version;
}

bool check_update_required() {
    return newer_version().has_value();
}

bool check_update_required(const events::Channel& events) {
    const auto newest = newer_version();
    if (newest)
        events.emit("update", Json{{"version", *newest}});
    return newest.has_value();
}

}  // namespace kvq::update
