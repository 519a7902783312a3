#include "shell/desktop_notifications.hpp"

#include <gio/gio.h>

#include <map>
#include <optional>

#include "shell/gobject_ptr.hpp"

namespace shell {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 5000;

}  // namespace

struct DesktopNotifications::Impl {
    std::string app_name;
    std::string icon;
    std::string desktop_entry;
    FailureHandler on_failure;
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* bus = nullptr;
    guint action_subscription = 0;
    guint closed_subscription = 0;
    // What the service can do, asked of it once it has answered.
    struct Capabilities {
        bool actions = false;
        bool body_markup = false;
    };
    std::optional<Capabilities> capabilities;
    std::map<guint32, ActionHandler> shown;       // notification id: its action handler
    std::map<std::string, guint32> shown_by_tag;  // the last notification of each tag

    bool open_bus();
    void ask_capabilities(DesktopNotification notification, ActionHandler on_action);
    void notify(const DesktopNotification& notification, ActionHandler on_action);
    void failed(const GError* error);
};

namespace {

// Everything one asynchronous call needs when it ends.
struct Pending {
    DesktopNotifications::Impl* impl;
    DesktopNotification notification;
    DesktopNotifications::ActionHandler on_action;
};

void on_action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)")))
        return;
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    auto* impl = static_cast<DesktopNotifications::Impl*>(data);
    auto found = impl->shown.find(id);
    if (found == impl->shown.end())
        return;  // not one of ours
    const DesktopNotifications::ActionHandler handler = found->second;
    if (handler)
        handler(key);
}

void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)")))
        return;
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    static_cast<DesktopNotifications::Impl*>(data)->shown.erase(id);
}

// The call's reply; nothing when it failed, which the owner hears of unless the call was
// cancelled (the owner is gone).
GVariant* finish_call(GObject* source, GAsyncResult* result, const Pending& pending) {
    g_error_ptr error;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
    if (!reply && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        pending.impl->failed(error.get());
    return reply;
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GVariant* reply = finish_call(source, result, *pending);
    if (!reply)
        return;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    DesktopNotifications::Impl::Capabilities capabilities;
    const gchar* name = nullptr;
    while (g_variant_iter_loop(names, "&s", &name)) {
        capabilities.actions = capabilities.actions || std::string(name) == "actions";
        capabilities.body_markup = capabilities.body_markup || std::string(name) == "body-markup";
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    pending->impl->capabilities = capabilities;
    pending->impl->notify(pending->notification, std::move(pending->on_action));
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GVariant* reply = finish_call(source, result, *pending);
    if (!reply)
        return;
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    DesktopNotifications::Impl& impl = *pending->impl;
    impl.shown[id] = std::move(pending->on_action);
    if (!pending->notification.tag.empty())
        impl.shown_by_tag[pending->notification.tag] = id;
}

}  // namespace

bool DesktopNotifications::Impl::open_bus() {
    if (bus)
        return true;
    g_error_ptr error;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, error.out());
    if (!bus) {
        failed(error.get());
        return false;
    }
    action_subscription = g_dbus_connection_signal_subscribe(
        bus, kService, kInterface, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_action_invoked, this, nullptr);
    closed_subscription = g_dbus_connection_signal_subscribe(
        bus, kService, kInterface, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_closed, this, nullptr);
    return true;
}

void DesktopNotifications::Impl::failed(const GError* error) {
    // The service may come later (a desktop still starting): ask again next time.
    capabilities.reset();
    if (on_failure)
        on_failure(error ? error->message : "unknown error");
}

void DesktopNotifications::Impl::ask_capabilities(DesktopNotification notification,
                                                  ActionHandler on_action) {
    g_dbus_connection_call(bus, kService, kPath, kInterface, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                           cancellable, on_capabilities,
                           new Pending{this, std::move(notification), std::move(on_action)});
}

void DesktopNotifications::Impl::notify(const DesktopNotification& notification,
                                        ActionHandler on_action) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    const Capabilities can = capabilities.value_or(Capabilities{});
    if (can.actions) {
        for (const auto& [key, caption] : notification.actions) {
            g_variant_builder_add(&actions, "s", key.c_str());
            g_variant_builder_add(&actions, "s", caption.c_str());
        }
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(desktop_entry.c_str()));
    const auto previous = shown_by_tag.find(notification.tag);
    const guint32 replaces = previous == shown_by_tag.end() ? 0 : previous->second;
    const std::string& body = can.body_markup ? notification.body_markup : notification.body;
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", app_name.c_str(), replaces, icon.c_str(),
                      notification.summary.c_str(), body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(bus, kService, kPath, kInterface, "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                           cancellable, on_notified,
                           new Pending{this, notification, std::move(on_action)});
}

DesktopNotifications::DesktopNotifications(std::string app_name, std::string icon,
                                           std::string desktop_entry, FailureHandler on_failure)
    : impl_(std::make_unique<Impl>()) {
    impl_->app_name = std::move(app_name);
    impl_->icon = std::move(icon);
    impl_->desktop_entry = std::move(desktop_entry);
    impl_->on_failure = std::move(on_failure);
}

DesktopNotifications::~DesktopNotifications() {
    g_cancellable_cancel(impl_->cancellable);
    g_object_unref(impl_->cancellable);
    if (impl_->bus) {
        g_dbus_connection_signal_unsubscribe(impl_->bus, impl_->action_subscription);
        g_dbus_connection_signal_unsubscribe(impl_->bus, impl_->closed_subscription);
        g_object_unref(impl_->bus);
    }
}

void DesktopNotifications::send(DesktopNotification notification, ActionHandler on_action) {
    if (!impl_->open_bus())
        return;
    if (impl_->capabilities)
        impl_->notify(notification, std::move(on_action));
    else
        impl_->ask_capabilities(std::move(notification), std::move(on_action));
}

}  // namespace shell
