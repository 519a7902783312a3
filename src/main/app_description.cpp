#include "main/app_description.hpp"

#include <string>

#include "app/context.hpp"

namespace kvq::desktop {

shell::AppDescription app_description() {
    shell::AppDescription app;
    app.name = "KVQ VPN";
    app.identifier = kAppIdentifier;
    app.ui_resource_root = "/com/kvq/dev/ui";
    app.window_icon_resource = "/com/kvq/dev/icons/icon.png";
    // The first is the one off; the names are those connection::tray_icon gives.
    for (const char* name : {"tray", "tray-connecting", "tray-connected", "tray-no-answer"})
        app.tray_icons.push_back({name, std::string("/com/kvq/dev/icons/") + name + ".png"});
    app.link_scope = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
    app.ui_host = "kvq";
    app.bridge_name = "kvq";
#ifdef KVQ_WEBDRIVER
    app.automation = true;
#endif
    app.main_window = {.label = kMainWindow,
                       .path = "",
                       .title = "KVQ VPN",
                       .size = {350, 650},
                       .min_size = shell::Size{350, 600},
                       .max_size = shell::Size{350, 750},
                       .resizable = true,
                       .centred = false};
    app.tray_menu = {{kTrayStatus, "Not connected", false},
                     {kTrayConnect, "Connect"},
                     {kTrayServers, "Servers", false},
                     {kTrayRefresh, "Refresh subscription"},
                     {"", ""},
                     {kTrayToggle, "Show/Hide"},
                     {"", ""},
                     {kTrayQuit, "Quit"}};
    return app;
}

shell::WindowSettings settings_window() {
    // No size of its own: the windowing layer's default, 800 x 600, without limits.
    return {.label = kSettingsWindow,
            .path = "settings",
            .title = "KVQ VPN - Settings",
            .size = {800, 600},
            .min_size = std::nullopt,
            .max_size = std::nullopt,
            .resizable = true,
            .centred = true};
}

}  // namespace kvq::desktop
