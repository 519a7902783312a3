// The desktop's notifications, wired: the notifier (what to tell, and when) hears the back end's
// events and every end-to-end check; its notes go out through the shell's sender, and their
// actions connect the way the tray does or bring up the main window, which explains the rest.
#pragma once

#include <functional>
#include <string>

#include "app/context.hpp"
#include "notify/notifier.hpp"
#include "shell/desktop_notifications.hpp"

namespace kvq::desktop {

class DesktopNotes {
  public:
    // `window_in_view` may be asked from any thread; `show_window` runs on the event-loop
    // thread. Follows the connection's checks from now on: made before it is watched.
    DesktopNotes(AppContext& context, std::function<bool()> window_in_view,
                 std::function<void()> show_window);

    notify::Notifier& notifier() { return notifier_; }

    // The main window was shown (on the event-loop thread): what it now shows counts as told.
    void window_shown();

  private:
    void send(const notify::Note& note);
    void act(const std::string& key);

    AppContext& context_;
    const std::function<void()> show_window_;
    shell::DesktopNotifications sender_;  // on the event-loop thread only
    notify::Notifier notifier_;
};

}  // namespace kvq::desktop
