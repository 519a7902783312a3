/*
 * Keeps the switch in a StoredSwitch and the delay under a key of its own, both in config.json.
 */
#include "config/window_memory.hpp"

#include "config/config.hpp"
#include "config/stored_switch.hpp"

namespace kvq::window_memory {
namespace {

constexpr StoredSwitch kFree{"free_hidden_window", true,
                             "Freeing the hidden window's memory switched on",
                             "Freeing the hidden window's memory switched off"};
constexpr const char* kAfterKey = "free_hidden_window_after_seconds";
constexpr unsigned kDefaultSeconds = 60;
constexpr unsigned kMostSeconds = 24 * 60 * 60;

}  // namespace

bool frees_hidden_window() {
    return kFree.on();
}

void set_free_hidden_window(bool on) {
    kFree.set(on);
}

std::optional<unsigned> hidden_window_release_seconds() {
    // Switch and delay come from the same document, so an update in between cannot mix old and
    // new.
    const auto config = Config::read_shared();
    if (!kFree.on_in(*config))
        return std::nullopt;
    const Json after = member(*config, kAfterKey);
    // A negative number, a fraction, a text or a missing key gives 60, as does 0.
    if (!after.is_number_unsigned() || after.get<unsigned long>() == 0)
        return kDefaultSeconds;
    // Capped at a day: 100000 becomes 86400.
    return unsigned(std::min<unsigned long>(after.get<unsigned long>(), kMostSeconds));
}

}  // namespace kvq::window_memory
