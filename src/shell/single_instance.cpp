/*
 * Registers a GApplication under the identifier and reads from the outcome whether this process is
 * the first, a later one, or has no bus to ask.
 */
#include "shell/single_instance.hpp"

#include <gio/gio.h>

#include "shell/gobject_ptr.hpp"

namespace shell {
namespace {

void on_activate(GApplication*, gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
}

}  // namespace

Instance claim_instance(const std::string& identifier, std::function<void()> on_activate_hook) {
    // Kept for the life of the process: it holds the name on the bus.
    GApplication* application = g_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    auto* hook = new std::function<void()>(std::move(on_activate_hook));
    // The hook is never freed, as activations can arrive for as long as the application object
    // lives.
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), hook);
    g_error_ptr error;
    if (!g_application_register(application, nullptr, error.out()))
        return Instance::NoBus;
    if (!g_application_get_is_remote(application))
        return Instance::Primary;
    g_application_activate(application);
    // Activation is only queued for sending; without the flush this process could end before the
    // message left.
    if (GDBusConnection* bus = g_application_get_dbus_connection(application))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return Instance::Remote;
}

}  // namespace shell
