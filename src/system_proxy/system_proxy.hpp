// The desktop's system proxy: points the GNOME proxy settings (gsettings) and, on KDE Plasma,
// Plasma's own (kioslaverc) at the running core's loopback ports, and puts the user's own settings
// back afterwards.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "cores/proxy_ports.hpp"
#include "plumbing/result.hpp"
#include "system_proxy/saved_proxy.hpp"

namespace kvq::system_proxy {

class SystemProxy {
  public:
    // `saved_file`: where the user's own proxy settings are saved while ours are in place (in the
    // data folder). Without one nothing is saved, and putting back means switching the mode to
    // 'none'.
    explicit SystemProxy(std::filesystem::path saved_file = {});

    // Saves the user's settings (unless they already point at us: a saved copy is never replaced
    // by ours), arms the guardian with them, then writes HTTP, HTTPS and SOCKS at 127.0.0.1 with
    // the ports of `mode` and the mode "manual" last. A gsettings that cannot be started is logged.
    // Done, or a problem whose sentence is what the user must know: Plasma's proxy could not be
    // set, why, and how to set it by hand.
    Result<void> set(CoreMode mode);

    // Puts the saved settings back, but only what still points at our ports: a proxy the user has
    // set since stays theirs. Without a saved copy, a mode pointing at us becomes 'none'. Done,
    // or (the saved copy is kept, the guardian stays armed, and the next unset tries again) a
    // problem whose sentence is what the user must know.
    Result<void> unset();

    // As unset, for start-up: logs what it found only when the settings still pointed at us.
    void restore_stale();

  private:
    // One change at a time: a set and an unset running side by side could otherwise end with the
    // desktop on our ports while the guardian believes it is off, or the other way round.
    std::mutex change_mutex_;
    const std::filesystem::path saved_file_;
    // The user's settings this run saved, also kept here: when the file could not be written (a
    // full disk), the disconnect still puts them back.
    std::optional<SavedProxy> kept_;
};

}  // namespace kvq::system_proxy
