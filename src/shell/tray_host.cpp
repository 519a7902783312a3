/*
 * Asks the bus daemon with blocking calls, so the answer holds only for that moment, and any
 * failure counts as no host.
 */
#include "shell/tray_host.hpp"

#include <gio/gio.h>

#include "shell/gobject_ptr.hpp"

namespace shell {

bool tray_host_present() {
    const g_object_ptr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return false;
    // The timeout is in milliseconds: a silent bus delays this call by about two seconds.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace shell
