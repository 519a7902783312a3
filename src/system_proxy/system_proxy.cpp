#include "system_proxy/system_proxy.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "core/atomic_file.hpp"
#include "core/logger.hpp"
#include "system_proxy/guardian_link.hpp"
#include "system_proxy/kde_proxy.hpp"
#include "system_proxy/proxy_state.hpp"
#include "system_proxy/saved_proxy.hpp"

namespace kvq::system_proxy {
namespace {

// One proxy change at a time: a set and an unset running side by side could otherwise end with
// the desktop on our ports while the guardian believes it is off, or the other way round.
std::mutex change_mutex;
std::filesystem::path saved_file;  // guarded by change_mutex

std::optional<SavedProxy> load_saved() {
    if (saved_file.empty())
        return std::nullopt;
    std::string text;
    std::error_code error;
    if (!read_file(saved_file, text, error))
        return std::nullopt;
    Json json;
    std::string reason;
    if (!parse_json(text, json, reason)) {
        log::error("ERROR: The saved proxy settings cannot be read: " + reason);
        return std::nullopt;
    }
    return saved_from_json(json);
}

// Only the keys we change, and the PAC address that goes with the mode.
ProxySnapshot keys_we_change(const ProxySnapshot& settings) {
    ProxySnapshot kept;
    for (const auto& key : written_keys()) {
        if (auto found = settings.find(key); found != settings.end())
            kept.insert(*found);
    }
    if (auto found = settings.find("autoconfig-url"); found != settings.end())
        kept.insert(*found);
    return kept;
}

void store_saved(const SavedProxy& settings) {
    if (saved_file.empty())
        return;
    std::string error;
    if (!replace_file(saved_file, compact(saved_to_json(settings)), error))
        log::error("ERROR: Could not save the system proxy settings: " + error);
}

void forget_saved() {
    if (saved_file.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(saved_file, ignored);
}

// The user's settings as they are before our change; a copy saved earlier while ours are still
// in place (a second connect, or a run that died) stays the one to go back to.
std::optional<SavedProxy> save_user_settings() {
    const auto earlier = load_saved();
    SavedProxy user;
    const auto now = read_proxy_settings();
    if (!now || points_at_us(*now))
        user.gnome = earlier ? earlier->gnome : std::nullopt;
    else
        user.gnome = keys_we_change(*now);
    user.kde = kde_settings_to_save(earlier ? earlier->kde : std::nullopt);
    if (!user.gnome && !user.kde)
        return std::nullopt;
    if (user != earlier)
        store_saved(user);
    return user;
}

// Undoes our change; true when something of ours was found and put back.
bool restore_locked() {
    const auto saved = load_saved();
    const PutBack result = put_back_all(saved);
    // Put back, or no longer ours to put back: either way the copy has served.
    if (saved && result != PutBack::Failed)
        forget_saved();
    return result == PutBack::Done;
}

}  // namespace

void set_saved_proxy_file(const std::filesystem::path& file) {
    std::lock_guard lock(change_mutex);
    saved_file = file;
}

void set_proxy(CoreMode mode) {
    std::lock_guard lock(change_mutex);
    const auto user = save_user_settings();
    // Armed first: from the first gsettings run on, the desktop may already point at us.
    guardian::arm(user);
    write_proxy_settings(settings_for(proxy_ports(mode)), "ERROR: Could not set proxy mode");
    set_plasma_proxy(proxy_ports(mode), user ? user->kde : std::nullopt);
}

void unset_proxy() {
    log::info("Reseting system proxy");
    std::lock_guard lock(change_mutex);
    restore_locked();
    guardian::disarm();
}

void restore_stale_proxy() {
    std::lock_guard lock(change_mutex);
    if (restore_locked())
        log::info(
            "The system proxy still pointed at our ports from an earlier run; put back "
            "the settings from before");
}

}  // namespace kvq::system_proxy
