// Whether the session has a tray host: a StatusNotifier watcher owns its name on the session
// bus. Without one a tray icon shows nowhere, so a window must be the way in.
#pragma once

namespace shell {

bool tray_host_present();

}  // namespace shell
