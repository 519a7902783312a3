#include "commands/settings_window.hpp"

#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"

namespace kvq::commands {

Outcome open_settings(AppContext& context) {
    const auto& open = context.windows.open_settings;
    std::optional<std::string> error =
        open ? open() : std::optional<std::string>("no window shell in this process");
    if (!error)
        return answer(nullptr);
    log::error(log_texts::commands::kWindowNotCreated + *error);
    return failure(log_texts::commands::kWindowNotCreatedAnswer);
}

Outcome read_clipboard(AppContext& context) {
    const auto& read = context.windows.clipboard_text;
    return answer(read ? read().value_or("") : "");
}

}  // namespace kvq::commands
