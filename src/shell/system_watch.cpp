/*
 * Turns two system signals, GIO's network-changed and logind's PrepareForSleep, into plain
 * callbacks. SystemWatch::start connects the first at once and requests the system bus; the second
 * is subscribed when the bus arrives in the event loop. Both handlers receive a bare pointer to
 * Impl, so the destructor has to detach them before Impl is freed.
 */
#include "shell/system_watch.hpp"

#include <gio/gio.h>

#include "shell/gobject_ptr.hpp"

namespace shell {

struct SystemWatch::Impl {
    std::function<void()> on_network_changed;
    std::function<void()> on_resumed;
    GNetworkMonitor* monitor = nullptr;  // the process-wide default, not ours to free
    gulong network_handler = 0;
    GCancellable* cancellable = g_cancellable_new();
    // Null until the bus has been opened, and for good if that fails; once set, we own a reference
    // to it.
    GDBusConnection* system_bus = nullptr;
    guint sleep_subscription = 0;
};

namespace {

void on_network_changed(GNetworkMonitor*, gboolean, gpointer data) {
    static_cast<SystemWatch::Impl*>(data)->on_network_changed();
}

void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
    // Starts as TRUE so that a signal with unexpected parameters is not taken for a resume. logind
    // sends true before sleeping and false after waking, and only false runs the callback.
    gboolean going_to_sleep = TRUE;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        g_variant_get(parameters, "(b)", &going_to_sleep);
    if (!going_to_sleep)
        static_cast<SystemWatch::Impl*>(data)->on_resumed();
}

// The bus is opened asynchronously: a slow or missing system bus must not hold up start-up.
void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
    g_error_ptr error;
    GDBusConnection* bus = g_bus_get_finish(result, error.out());
    if (!bus)
        return;  // no system bus (or the watch is gone): resumes go unnoticed
    // `data` may be read only after the bus was obtained: a cancelled request ends in the return
    // above, when Impl may already be gone.
    auto* impl = static_cast<SystemWatch::Impl*>(data);
    impl->system_bus = bus;
    impl->sleep_subscription = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, impl,
        nullptr);
}

}  // namespace

std::unique_ptr<SystemWatch> SystemWatch::start(std::function<void()> on_network_changed_,
                                                std::function<void()> on_resumed) {
    auto impl = std::make_unique<Impl>();
    impl->on_network_changed = std::move(on_network_changed_);
    impl->on_resumed = std::move(on_resumed);
    impl->monitor = g_network_monitor_get_default();
    impl->network_handler = g_signal_connect(impl->monitor, "network-changed",
                                             G_CALLBACK(on_network_changed), impl.get());
    g_bus_get(G_BUS_TYPE_SYSTEM, impl->cancellable, on_system_bus, impl.get());
    return std::unique_ptr<SystemWatch>(new SystemWatch(std::move(impl)));
}

SystemWatch::SystemWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SystemWatch::~SystemWatch() {
    // Cancelling comes first, so that a bus request still under way finishes with an error and
    // never touches the freed Impl.
    g_cancellable_cancel(impl_->cancellable);
    g_object_unref(impl_->cancellable);
    if (impl_->network_handler)
        g_signal_handler_disconnect(impl_->monitor, impl_->network_handler);
    if (impl_->system_bus) {
        g_dbus_connection_signal_unsubscribe(impl_->system_bus, impl_->sleep_subscription);
        g_object_unref(impl_->system_bus);
    }
}

}  // namespace shell
