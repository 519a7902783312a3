#include "system_proxy/system_proxy.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "plumbing/atomic_file.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "system_proxy/guardian_link.hpp"
#include "system_proxy/kde_proxy.hpp"
#include "system_proxy/proxy_state.hpp"
#include "system_proxy/saved_proxy.hpp"
#include "system_proxy/saved_proxy_file.hpp"

namespace kvq::system_proxy {
namespace {

using Path = std::filesystem::path;

constexpr const char* kNotPutBack =
    "Your own proxy settings could not all be put back, so the desktop may still point at KVQ "
    "VPN. KVQ VPN keeps a copy of them and tries again at the next disconnect and when it "
    "quits; the log says what went wrong. Until then, check the proxy in your system settings.";

std::optional<SavedProxy> load_saved(const Path& saved_file) {
    if (saved_file.empty())
        return std::nullopt;
    return read_saved_proxy(saved_file);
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

void store_saved(const Path& saved_file, const SavedProxy& settings) {
    if (saved_file.empty())
        return;
    if (const Result<void> written = replace_file(saved_file, compact(saved_to_json(settings)));
        !written)
        log::error("ERROR: Could not save the system proxy settings: " + written.problem().log);
}

void forget_saved(const Path& saved_file) {
    if (saved_file.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(saved_file, ignored);
}

// The copy to go back to: the saved file's, else the one this run kept (its file could not be
// written).
std::optional<SavedProxy> copy_to_go_back_to(const Path& saved_file,
                                             const std::optional<SavedProxy>& kept) {
    auto saved = load_saved(saved_file);
    return saved ? saved : kept;
}

// The user's settings as they are before our change; a copy saved earlier while ours are still
// in place (a second connect, or a run that died) stays the one to go back to.
std::optional<SavedProxy> save_user_settings(const Path& saved_file,
                                             const std::optional<SavedProxy>& kept) {
    const auto earlier = copy_to_go_back_to(saved_file, kept);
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
        store_saved(saved_file, user);
    return user;
}

// Undoes our change. `kept` is emptied once the copy has served; a copy not (wholly) put back
// stays, in the file too, for the next try, and only then is the answer Failed.
PutBack restore(const Path& saved_file, std::optional<SavedProxy>& kept) {
    const auto saved = copy_to_go_back_to(saved_file, kept);
    const PutBack result = put_back_all(saved);
    // Put back, or no longer ours to put back: either way the copy has served.
    if (!saved)
        return result == PutBack::Done ? PutBack::Done : PutBack::NothingOurs;  // nothing to keep
    if (result != PutBack::Failed) {
        forget_saved(saved_file);
        kept.reset();
    }
    return result;
}

}  // namespace

SystemProxy::SystemProxy(std::filesystem::path saved_file) : saved_file_(std::move(saved_file)) {}

Result<void> SystemProxy::set(CoreMode mode) {
    std::lock_guard lock(change_mutex_);
    const auto user = save_user_settings(saved_file_, kept_);
    kept_ = user;
    // Armed first: from the first gsettings run on, the desktop may already point at us.
    guardian::arm(user);
    const ProxyPorts ports = proxy_ports(mode);
    write_proxy_settings(settings_for(ports), "ERROR: Could not set proxy mode");
    const auto plasma_problem = set_plasma_proxy(ports, user ? user->kde : std::nullopt);
    if (!plasma_problem)
        return {};
    return fail(plasma_by_hand(ports, *plasma_problem));
}

Result<void> SystemProxy::unset() {
    log::info(log_texts::system_proxy::kResetting);
    std::lock_guard lock(change_mutex_);
    if (restore(saved_file_, kept_) == PutBack::Failed) {
        // Still armed: the guardian tries once more when the program ends.
        log::error(
            "ERROR: The system proxy settings from before could not all be put back; "
            "their saved copy is kept");
        return fail(kNotPutBack);
    }
    guardian::disarm();
    return {};
}

void SystemProxy::restore_stale() {
    std::lock_guard lock(change_mutex_);
    if (restore(saved_file_, kept_) == PutBack::Done)
        log::info(
            "The system proxy still pointed at our ports from an earlier run; put back "
            "the settings from before");
}

}  // namespace kvq::system_proxy
