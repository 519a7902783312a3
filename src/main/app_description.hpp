// What the desktop program is, as the shell needs it: names, version, icons, the main window,
// the settings window and the tray menu.
#pragma once

#include "shell/shell.hpp"

namespace kvq::desktop {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kSettingsWindow = "settings";
inline constexpr const char* kTrayToggle = "hideshow";
inline constexpr const char* kTrayQuit = "quit";
inline constexpr const char* kTrayStatus = "status";    // the connection's state, not clickable
inline constexpr const char* kTrayConnect = "connect";  // "Connect" or "Disconnect"
inline constexpr const char* kTrayServers = "servers";  // the submenu of servers to connect
inline constexpr const char* kTrayServerPrefix = "server:";  // + the server, in that submenu
inline constexpr const char* kTrayRefresh = "refresh";       // "Refresh subscription"

shell::AppDescription app_description();

shell::WindowSettings settings_window();

}  // namespace kvq::desktop
