/*
 * Getters work on a document the caller passes in, so several choices can be taken from one read,
 * while setters go through Config::update and leave the other keys alone.
 */
#include "config/stored_choice.hpp"

#include "config/config.hpp"

namespace kvq::stored_choice {
namespace {

constexpr const char* kClashKey = "is_clash";
constexpr const char* kSelectedKey = "selected_server";

}  // namespace

Json clash_flag(const Json& config) {
    return member(config, kClashKey);
}

CoreMode mode_of_flag(const Json& clash_flag) {
    // The number 1 or the text "true" does not equal the literal, so either gives Xray.
    return clash_flag == Json(true) ? CoreMode::Clash : CoreMode::Xray;
}

CoreMode mode(const Json& config) {
    return mode_of_flag(clash_flag(config));
}

void set_mode(CoreMode mode) {
    Config::update([mode](Json& document) { document[kClashKey] = mode == CoreMode::Clash; });
}

std::optional<std::string> selected_server(const Json& config) {
    const Json selected = member(config, kSelectedKey);
    // The type is tested first because get_ref throws on a value that is not a string.
    if (!selected.is_string() || selected.get_ref<const std::string&>().empty())
        return std::nullopt;
    return selected.get<std::string>();
}

std::string selection_text(const Json& config) {
    return unquoted_text(member(config, kSelectedKey));
}

void set_selected_server(const std::string& server) {
    Config::update([&server](Json& document) { document[kSelectedKey] = server; });
}

}  // namespace kvq::stored_choice
