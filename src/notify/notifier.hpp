// What the desktop is told while the main window is out of sight, and when: a connection lost by
// itself, a server that stops answering (after two failed checks in a row) and answers again, a
// failed connect at start, a newer version, and all programs not sent through the VPN although
// the user asked for it. Nothing for what the user did (a Disconnect), nothing
// at every check, nothing while the window is in view or the user's switch is off. It decides;
// the desktop program shows the notes and carries out their actions.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "plumbing/json.hpp"

namespace kvq::notify {

// The one action a note offers besides a click on it, which always opens the window.
enum class Action { OpenWindow, Connect, Reconnect };

// The action's caption: "Open KVQ VPN", "Connect", "Reconnect".
const char* caption(Action action);

struct Note {
    std::string summary;
    std::string body;
    Action action = Action::OpenWindow;
    // Notes of one topic take each other's place on the desktop.
    std::string topic;
};

struct Hooks {
    std::function<bool()> window_in_view;        // the main window is shown and focused; any thread
    std::function<void(const Note& note)> send;  // must not block; any thread
};

class Notifier {
  public:
    explicit Notifier(Hooks hooks);

    // The back end's named news (events.hpp): "connection" (Connection::state(), with "lost"
    // and "lost_kind" when the connection ended by itself) and "update" ({"version"}).
    void on_event(const std::string& name, const Json& payload);

    // Every result of the end-to-end check of the serving connection.
    void on_check(bool reachable);

    // Connect at start did not connect; the connection's `state` says why.
    void connect_at_start_failed(const Json& state);

    // A subscription refresh the user asked for outside the window failed; `reason` says why.
    void refresh_failed(const std::string& reason);

    // A note could not be shown; the first reason goes to the log, the rest would repeat it.
    void not_shown(const std::string& reason);

    // Whether a newer version was found that the user could not see yet (no note was sent, the
    // window was out of sight).
    bool owes_version();
    // The main window was shown, its home screen with the update notice: such a version is told.
    // Writes config.json: not on the event-loop thread.
    void window_shown();

  private:
    void on_connection(const Json& state);
    void on_serving(const Json& state);
    void tell_switched(const Json& switched);
    void on_newer_version(const std::string& version);
    // Shows the note unless the window is in view or the switch is off; true when sent.
    bool tell(const Note& note) const;
    // The user could see `version`: no note is sent for it again, in this run or the next.
    void remember_told(const std::string& version);

    const Hooks hooks_;
    std::mutex mutex_;
    // All guarded by mutex_.
    int failed_checks_ = 0;            // in a row, of the connection serving now
    bool told_not_answering_ = false;  // and not yet that it answers again
    std::string told_system_wide_;     // the system-wide mode's problem told for this connection
    Json told_switched_;               // the last switch told ({"from", "to"}), null after
    std::string untold_version_;       // a newer version found that the user could not see yet
    bool logged_not_shown_ = false;
};

}  // namespace kvq::notify
