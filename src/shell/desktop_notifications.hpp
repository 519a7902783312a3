// Desktop notifications through the desktop's notification service (org.freedesktop.Notifications
// on the session bus), spoken to over GDBus directly: unlike GNotification it needs no desktop
// file or registered application, it tells whether the service shows buttons (the "actions"
// capability) and whether it reads markup in bodies ("body-markup"), and a missing service is an
// error we hear about instead of a silent no-op.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace shell {

// The action key a click on the notification itself sends.
inline constexpr const char* kDefaultAction = "default";

struct DesktopNotification {
    std::string summary;
    std::string body;
    // The same body with markup's special characters escaped, for a service that reads markup
    // in bodies (the "body-markup" capability); `body` goes to one that shows plain text.
    std::string body_markup;
    // (key, caption); shown only where the service shows actions. The key kDefaultAction is the
    // click on the notification itself and has no button of its own.
    std::vector<std::pair<std::string, std::string>> actions;
    // A later notification with the same tag takes the place of this one on the desktop.
    std::string tag;
};

class DesktopNotifications {
  public:
    using ActionHandler = std::function<void(const std::string& key)>;
    using FailureHandler = std::function<void(const std::string& reason)>;

    // `icon` and `desktop_entry` name the program for the service (an icon name, the desktop
    // file's name without ".desktop"). `on_failure` hears each notification that could not be
    // shown, with the reason (no session bus, no service on it).
    DesktopNotifications(std::string app_name, std::string icon, std::string desktop_entry,
                         FailureHandler on_failure);
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // On the event-loop thread. `on_action` hears the key of an action the user picked on this
    // notification, on the event-loop thread, until the notification is closed.
    void send(DesktopNotification notification, ActionHandler on_action);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell
