#include "notify/notifier.hpp"

#include "config/config.hpp"
#include "connection/messages.hpp"
#include "connection/tray_actions.hpp"
#include "notify/notify_setting.hpp"
#include "plumbing/logger.hpp"

namespace kvq::notify {
namespace {

namespace messages = connection::messages;

constexpr int kFailedChecksToTell = 2;
constexpr const char* kConnectionTopic = "connection";
constexpr const char* kUpdateTopic = "update";
constexpr const char* kSubscriptionTopic = "subscription";
// The newest version a note has been shown for, so that each is told once.
constexpr const char* kNotifiedVersionKey = "notified_version";

// The state's "problem"; empty when it has none.
std::string problem_of(const Json& state) {
    const Json problem = member(state, "problem");
    return problem.is_string() ? problem.get<std::string>() : std::string();
}

Note lost_note(const Json& state) {
    // A server the subscription dropped cannot be reconnected: the window offers the others.
    const bool server_gone =
        member(state, "lost_kind") == Json(messages::name_of(messages::LossKind::ServerLeft));
    const std::string problem = problem_of(state);
    return {"KVQ VPN disconnected", problem, server_gone ? Action::OpenWindow : Action::Reconnect,
            kConnectionTopic};
}

}  // namespace

const char* caption(Action action) {
    switch (action) {
        case Action::Connect:
            return "Connect";
        case Action::Reconnect:
            return "Reconnect";
        case Action::OpenWindow:
            break;
    }
    return "Open KVQ VPN";
}

Notifier::Notifier(Hooks hooks) : hooks_(std::move(hooks)) {}

void Notifier::on_event(const std::string& name, const Json& payload) {
    if (name == "connection")
        on_connection(payload);
    else if (name == "update" && member(payload, "version").is_string())
        on_newer_version(payload["version"].get<std::string>());
}

void Notifier::on_connection(const Json& state) {
    const bool serving = member(state, "serving") == Json(true);
    const bool connecting = member(state, "connecting") == Json(true);
    if (serving && !connecting)
        return on_serving(state);  // the checks tell how a serving connection is doing
    {
        // Ended or being made anew: the next connection's checks count from zero.
        std::lock_guard lock(mutex_);
        failed_checks_ = 0;
        told_not_answering_ = false;
        told_system_wide_.clear();
    }
    if (member(state, "lost") == Json(true))
        tell(lost_note(state));
}

// The system-wide mode could not be turned on for the connection, or ended while it serves:
// told once for each reason, as the home screen shows it once.
void Notifier::on_serving(const Json& state) {
    tell_switched(member(state, "switched"));
    const Json problem = member(state, "all_programs_problem");
    if (!problem.is_string())
        return;
    {
        std::lock_guard lock(mutex_);
        if (told_system_wide_ == problem.get<std::string>())
            return;
        told_system_wide_ = problem.get<std::string>();
    }
    tell({"KVQ VPN: not all programs are protected", problem.get<std::string>(), Action::OpenWindow,
          kConnectionTopic});
}

// A switch away from a server that stopped answering: told once, by the servers' names.
void Notifier::tell_switched(const Json& switched) {
    const auto names = connection::switched_names(switched, *Config::read_shared());
    if (!names) {
        std::lock_guard lock(mutex_);
        told_switched_ = nullptr;  // the user picked again: a later switch is news again
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(told_switched_, switched) == switched)
            return;
    }
    tell({"KVQ VPN switched to " + names->to + ": " + names->from + " stopped answering", "",
          Action::OpenWindow, kConnectionTopic});
}

void Notifier::on_check(bool reachable) {
    bool tell_not_answering = false;
    bool tell_answering_again = false;
    {
        std::lock_guard lock(mutex_);
        if (reachable) {
            tell_answering_again = told_not_answering_;
            failed_checks_ = 0;
            told_not_answering_ = false;
        } else {
            tell_not_answering = ++failed_checks_ == kFailedChecksToTell;
        }
    }
    if (tell_answering_again)
        tell({"KVQ VPN: the server answers again", messages::server_answering_again(),
              Action::OpenWindow, kConnectionTopic});
    if (tell_not_answering &&
        tell({"KVQ VPN: the server does not answer", messages::server_not_answering(),
              Action::OpenWindow, kConnectionTopic})) {
        std::lock_guard lock(mutex_);
        told_not_answering_ = true;
    }
}

void Notifier::connect_at_start_failed(const Json& state) {
    const std::string problem = problem_of(state);
    tell({"KVQ VPN could not connect", problem.empty() ? messages::start_failed() : problem,
          Action::Connect, kConnectionTopic});
}

void Notifier::refresh_failed(const std::string& reason) {
    tell({"The subscription was not refreshed", reason, Action::OpenWindow, kSubscriptionTopic});
}

// The window's home screen shows the version as its `update` event comes (or when a page made
// again takes the events it missed); a note tells it while the window is out of sight. It counts
// as told once the user could see either: in view, a note sent, or the window shown later.
void Notifier::on_newer_version(const std::string& version) {
    if (member(*Config::read_shared(), kNotifiedVersionKey) == Json(version))
        return;
    const bool seen = hooks_.window_in_view();
    if (!seen && !tell({"A new version is available!",
                        "KVQ VPN " + version + " has been published. Open KVQ VPN to update.",
                        Action::OpenWindow, kUpdateTopic})) {
        std::lock_guard lock(mutex_);
        untold_version_ = version;
        return;
    }
    remember_told(version);
}

bool Notifier::owes_version() {
    std::lock_guard lock(mutex_);
    return !untold_version_.empty();
}

void Notifier::window_shown() {
    std::string version;
    {
        std::lock_guard lock(mutex_);
        version = std::exchange(untold_version_, {});
    }
    if (!version.empty())
        remember_told(version);
}

void Notifier::remember_told(const std::string& version) {
    {
        std::lock_guard lock(mutex_);
        if (untold_version_ == version)
            untold_version_.clear();
    }
    Config::update([&version](Json& document) { document[kNotifiedVersionKey] = version; });
}

void Notifier::not_shown(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(logged_not_shown_, true))
            return;
    }
    log::error("ERROR: Desktop notifications cannot be shown: " + reason);
}

bool Notifier::tell(const Note& note) const {
    if (hooks_.window_in_view() || !notifies())
        return false;
    log::info("Desktop notification: " + note.summary);
    hooks_.send(note);
    return true;
}

}  // namespace kvq::notify
