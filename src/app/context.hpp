// The application context: everything the back end shares between commands, built once by
// start-up and handed to the command table and the shell's hooks. The data folder (APP_DIR),
// the one owner of the connection (which holds XRAY and CLASH), the page's event channel and the
// window hooks live here and nowhere else; a test builds a context of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "connection/connection.hpp"
#include "plumbing/events.hpp"
#include "plumbing/guarded.hpp"
#include "plumbing/line_reader.hpp"
#include "plumbing/result.hpp"

namespace kvq {

inline constexpr const char* kAppIdentifier = "com.kvq.dev";

// Where a user without root may put the proxy cores: `cores` in the data folder.
inline std::filesystem::path cores_dir(const std::filesystem::path& data_dir) {
    return data_dir / "cores";
}

// What the back end asks of the windows. Without a shell (the headless runner) they stay empty.
struct WindowHooks {
    // Shows the settings window, making it on first use; a problem with the reason in its log
    // when that failed.
    std::function<Result<void>()> open_settings;
    // The desktop clipboard's text; nothing when it holds none.
    std::function<std::optional<std::string>()> clipboard_text;
};

struct AppContext {
    explicit AppContext(const std::filesystem::path& data_dir);

    // APP_DIR: the data folder, and the lock taken briefly around changes of its files.
    Guarded<std::filesystem::path> app_dir;
    // Named news for the page; the desktop program connects it to its windows.
    events::Channel events;
    connection::Connection connection;
    // Set by the desktop program before its event loop runs, read-only after.
    WindowHooks windows;
    // Line numbers of the day log for the Logs view's pages.
    LineCounter day_log_lines;
    // Held by a refresh or a replacement of the subscription from its download to its last
    // write, so they run one after another; XRAY's lock is taken only to write, so a disconnect
    // and the exit routine never wait for a download.
    std::mutex subscription_mutex;

    // A copy of the data folder's path.
    std::filesystem::path data_dir() const { return data_dir_; }

  private:
    const std::filesystem::path data_dir_;
};

}  // namespace kvq
