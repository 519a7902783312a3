#include "system_proxy/desktop_support.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "plumbing/run_program.hpp"
#include "plumbing/text.hpp"
#include "system_proxy/desktop_tools.hpp"
#include "system_proxy/kde_proxy.hpp"

namespace kvq::system_proxy {
namespace {

constexpr const char* kUnknown = "Unknown";

// Standard output of a successful lsb_release run, when it is UTF-8.
std::optional<std::string> lsb_release(const process::Args& args) {
    auto result = process::run_captured("lsb_release", args, {kToolTimeLimit});
    if (!result || !result->succeeded() || !is_valid_utf8(result->out))
        return std::nullopt;
    return std::move(result->out);
}

// An optional "+" is accepted before the digits (from_chars takes only "-"); a second sign is not.
std::string_view without_plus(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    return text;
}

template <class Number>
std::optional<Number> read_whole(std::string_view text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

}  // namespace

std::string distribution_from(std::string_view output) {
    const std::size_t first = output.find(':');
    if (first == std::string_view::npos)
        return kUnknown;
    const std::string_view rest = output.substr(first + 1);
    return std::string(trim_white_space(rest.substr(0, rest.find(':'))));
}

std::int32_t debian_release_from(std::string_view output) {
    const std::string_view text = without_plus(trim_white_space(output));
    // Digits only after the sign: no fractions such as 12.5.
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string_view::npos)
        return 0;
    return read_whole<std::int32_t>(text).value_or(0);
}

float ubuntu_release_from(std::string_view output) {
    const std::string_view text = without_plus(trim_white_space(output));
    if (text.empty() || text[0] == '+')
        return 0;
    return read_whole<float>(text).value_or(0);
}

std::string get_distribution() {
    const auto output = lsb_release({"-i"});
    return output ? distribution_from(*output) : kUnknown;
}

std::int32_t get_debian_version() {
    const auto output = lsb_release({"-r", "-s"});
    return output ? debian_release_from(*output) : 0;
}

float get_ubuntu_version() {
    const auto output = lsb_release({"-r", "-s"});
    return output ? ubuntu_release_from(*output) : 0;
}

std::string get_desktop_name() {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    if (value == nullptr || !is_valid_utf8(value))
        return kUnknown;
    return value;
}

bool desktop_reads_gnome_proxy() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktops == nullptr || desktops[0] == '\0')
        return true;
    // GLib looks for the word anywhere in the value ("ubuntu:GNOME", "GNOME-Classic" too).
    return std::string_view(desktops).find("GNOME") != std::string_view::npos;
}

bool detect_support() {
    const std::string distribution = get_distribution();
    // The distribution vouches for GNOME's settings only where the desktop's programs read them.
    if (distribution == "Debian" && get_debian_version() > 11 && desktop_reads_gnome_proxy())
        return true;
    if (distribution == "Ubuntu" && get_ubuntu_version() >= 22.04f && desktop_reads_gnome_proxy())
        return true;
    return get_desktop_name() == "GNOME" || can_set_plasma_proxy();
}

bool is_supported() {
    // Neither the distribution nor the desktop changes while we run; callers that come while
    // the first works it out wait for its answer.
    static const bool supported = detect_support();
    return supported;
}

}  // namespace kvq::system_proxy
