#include "config/stored_choice.hpp"

namespace kvq::stored_choice {
namespace {

constexpr const char* kClashKey = "is_clash";
constexpr const char* kSelectedKey = "selected_server";

}  // namespace

Json clash_flag(const Json& config) {
    return member(config, kClashKey);
}

CoreMode mode_of_flag(const Json& clash_flag) {
    return clash_flag == Json(true) ? CoreMode::Clash : CoreMode::Xray;
}

CoreMode mode(const Json& config) {
    return mode_of_flag(clash_flag(config));
}

std::optional<std::string> selected_server(const Json& config) {
    const Json selected = member(config, kSelectedKey);
    if (!selected.is_string() || selected.get_ref<const std::string&>().empty())
        return std::nullopt;
    return selected.get<std::string>();
}

}  // namespace kvq::stored_choice
