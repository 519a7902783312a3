/*
 * Runs the window hook held by the context and turns its optional error text into an outcome: no
 * text means success, answered as null.
 */
#include "commands/settings_window.hpp"

#include "core/logger.hpp"

namespace kvq::commands {

Outcome open_settings(AppContext& context) {
    const auto& open = context.windows.open_settings;
    std::optional<std::string> error =
        open ? open() : std::optional<std::string>("no window shell in this process");
    if (!error)
        return answer(nullptr);
    log::error("Failed to Create Window " + *error);
    return failure("Failed to create Window");
}

}  // namespace kvq::commands
