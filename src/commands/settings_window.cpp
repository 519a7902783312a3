/*
 * Passes two window commands on to hooks in the context, which are empty when no desktop shell
 * runs.
 */
#include "commands/settings_window.hpp"

#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"

namespace kvq::commands {

Outcome open_settings(AppContext& context) {
    const auto& open = context.windows.open_settings;
    const Result<void> opened = open ? open() : fail({}, "no window shell in this process");
    if (opened)
        return answer(nullptr);
    // The detailed reason goes to the log only; the caller gets a fixed text.
    log::error(log_texts::commands::kWindowNotCreated + opened.problem().log);
    return failure(log_texts::commands::kWindowNotCreatedAnswer);
}

Outcome read_clipboard(AppContext& context) {
    const auto& read = context.windows.clipboard_text;
    return answer(read ? read().value_or("") : "");
}

}  // namespace kvq::commands
