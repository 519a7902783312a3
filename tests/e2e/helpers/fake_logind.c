/* Stands in for logind on a private system bus: owns org.freedesktop.login1 and, for each line
 * "sleep" or "resume" on standard input, emits org.freedesktop.login1.Manager.PrepareForSleep
 * (true or false) from /org/freedesktop/login1. Prints "ready" once it owns the name and "sent"
 * after each signal has left. */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    GError* error = NULL;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, NULL, &error);
    if (!bus) {
        fprintf(stderr, "fake_logind: %s\n", error->message);
        return 1;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.login1", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
    guint32 result = 0;
    if (reply)
        g_variant_get(reply, "(u)", &result);
    if (result != 1 /* primary owner */) {
        fprintf(stderr, "fake_logind: could not own org.freedesktop.login1\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        const gboolean sleeping = strncmp(line, "sleep", 5) == 0;
        if (!sleeping && strncmp(line, "resume", 6) != 0)
            continue;
        g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep",
                                      g_variant_new("(b)", sleeping), NULL);
        g_dbus_connection_flush_sync(bus, NULL, NULL);
        printf("sent\n");
        fflush(stdout);
    }
    return 0;
}
