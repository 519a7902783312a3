#include "main/desktop_notes.hpp"

#include "main/tray_connection.hpp"
#include "notify/note_text.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/task_runtime.hpp"
#include "shell/shell.hpp"

namespace kvq::desktop {
namespace {

const char* key_of(notify::Action action) {
    switch (action) {
        case notify::Action::Connect:
            return "connect";
        case notify::Action::Reconnect:
            return "reconnect";
        case notify::Action::OpenWindow:
            break;
    }
    return "open";
}

// A click on the note itself opens the window, as its "Open KVQ VPN" would.
shell::DesktopNotification desktop_form(const notify::Note& note) {
    notify::ShownTexts texts = notify::shown_texts(note);
    return {std::move(texts.summary),
            std::move(texts.body),
            std::move(texts.body_markup),
            {{shell::kDefaultAction, notify::caption(notify::Action::OpenWindow)},
             {key_of(note.action), notify::caption(note.action)}},
            note.topic};
}

}  // namespace

DesktopNotes::DesktopNotes(AppContext& context, std::function<bool()> window_in_view,
                           std::function<void()> show_window)
    : context_(context),
      show_window_(std::move(show_window)),
      sender_("KVQ VPN", kAppIdentifier, kAppIdentifier,
              [this](const std::string& reason) { notifier_.not_shown(reason); }),
      notifier_({std::move(window_in_view), [this](const notify::Note& note) { send(note); }}) {
    context.connection.on_checked([this](bool reachable) { notifier_.on_check(reachable); });
}

void DesktopNotes::send(const notify::Note& note) {
    shell::post_to_main_thread([this, form = desktop_form(note)] {
        sender_.send(form, [this](const std::string& key) { act(key); });
    });
}

void DesktopNotes::window_shown() {
    if (!notifier_.owes_version())
        return;
    // Storing what was told writes config.json, which may wait for its lock: not on this thread.
    const bool started = TaskRuntime::shared().spawn([this] {
        try {
            notifier_.window_shown();
        } catch (const std::exception& error) {
            log::error(std::string("ERROR: ") + error.what());
        }
    });
    if (!started)
        log::error("ERROR: Could not start a thread to remember the version shown");
}

void DesktopNotes::act(const std::string& key) {
    if (key == key_of(notify::Action::Connect) || key == key_of(notify::Action::Reconnect))
        connect_like_tray(context_, show_window_);
    else
        show_window_();
}

}  // namespace kvq::desktop
