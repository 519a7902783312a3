/*
 * Puts an application indicator in the tray and turns clicks on its menu into calls of one handler
 * with the entry's id. Tray::create writes the pictures to files, builds the menu and hands both
 * to the indicator, which finds a picture by folder and name. Each menu item carries its own copy
 * of its id, and items of the menu and of submenus share on_activate. That callback holds a raw
 * pointer to the Impl, which therefore stays at one heap address.
 */
#include "shell/tray.hpp"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "shell/gobject_ptr.hpp"

namespace shell {

struct Tray::Impl {
    Handler handler;
    // `ids` and `items` run in step: items[i] is the widget of ids[i]. Separators are in neither,
    // and submenu entries are not recorded.
    std::vector<std::string> ids;   // the top-level entries' ids
    std::vector<GtkWidget*> items;  // the menu items of `ids`, owned by the menu
    std::string identifier;
    g_object_ptr<AppIndicator> indicator;
    GtkWidget* menu = nullptr;
};

namespace {

constexpr const char* kIdKey = "tray-id";

void on_activate(GtkMenuItem* item, gpointer data) {
    auto* impl = static_cast<Tray::Impl*>(data);
    const auto* id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(item), kIdKey));
    // A click toggles a radio entry's mark; the mark stays what the owner last set.
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
        // GTK has already flipped the mark when this runs, so flipping it again restores it: a
        // filled mark is cleared by the click and filled again here. Setting the mark emits
        // "activate" itself, so without the block this function would call itself.
        auto* check = GTK_CHECK_MENU_ITEM(item);
        g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_activate), data);
        gtk_check_menu_item_set_active(check, !gtk_check_menu_item_get_active(check));
        g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_activate), data);
    }
    if (id && impl->handler)
        impl->handler(*id);
}

GtkWidget* build_item(Tray::Impl& impl, const TrayItem& item) {
    if (item.id.empty())
        return gtk_separator_menu_item_new();
    GtkWidget* widget = nullptr;
    if (item.checked) {
        widget = gtk_check_menu_item_new_with_label(item.caption.c_str());
        gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget), TRUE);
        // Before the handler is connected: setting the mark activates the entry.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
    } else {
        widget = gtk_menu_item_new_with_label(item.caption.c_str());
    }
    // The item owns this copy of the id and frees it when it is destroyed, so `items` need not
    // outlive the menu.
    g_object_set_data_full(G_OBJECT(widget), kIdKey, new std::string(item.id),
                           [](gpointer id) { delete static_cast<std::string*>(id); });
    gtk_widget_set_sensitive(widget, item.enabled);
    g_signal_connect(widget, "activate", G_CALLBACK(on_activate), &impl);
    return widget;
}

// `widgets`, when given, receives each entry's menu item (separators left out), in order.
GtkWidget* build_menu(Tray::Impl& impl, const std::vector<TrayItem>& items,
                      GtkWidget** widgets = nullptr) {
    GtkWidget* menu = gtk_menu_new();
    for (const TrayItem& item : items) {
        GtkWidget* widget = build_item(impl, item);
        // Skips the same entries as the loop in create() that sizes the array; a different test
        // here would shift the slots or write past the end.
        if (widgets && !item.id.empty())
            *widgets++ = widget;
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    return menu;
}

// Writes the icon where the indicator service can read it: <runtime dir>/<identifier>/.
bool write_icon(const std::string& folder, const std::string& file, const std::string& png,
                std::string& error) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        error = "cannot create " + folder + ": " + g_strerror(errno);
        return false;
    }
    g_error_ptr failure;
    // The length is passed because PNG data contains zero bytes. GLib writes a temporary file and
    // renames it, so a reader does not meet a half-written picture.
    if (!g_file_set_contents(file.c_str(), png.data(), gssize(png.size()), failure.out())) {
        error = failure->message;
        return false;
    }
    return true;
}

}  // namespace

kvq::Result<std::unique_ptr<Tray>> Tray::create(const std::string& identifier,
                                                const std::string& title,
                                                const std::vector<TrayIcon>& icons,
                                                const std::vector<TrayItem>& items,
                                                Handler handler) {
    const std::string folder = std::string(g_get_user_runtime_dir()) + "/" + identifier;
    if (icons.empty())
        return kvq::fail({}, "the tray icon has no picture");
    // Every picture is written up front, so set_icon() only has to name one. With the identifier
    // `demo` and the picture `idle` the file is demo-idle.png and the icon name demo-idle.
    for (const TrayIcon& icon : icons) {
        const std::string file = folder + "/" + identifier + "-" + icon.name + ".png";
        if (std::string error; !write_icon(folder, file, icon.png, error))
            return kvq::fail({}, error);
    }
    const std::string icon_name = identifier + "-" + icons.front().name;

    auto impl = std::make_unique<Impl>();
    impl->identifier = identifier;
    impl->handler = std::move(handler);
    // Makes the slots before build_menu() writes through the raw pointer. Entries with the ids
    // `open`, empty and `quit` give two ids and two null slots, filled in that order.
    for (const TrayItem& item : items) {
        if (item.id.empty())
            continue;
        impl->ids.push_back(item.id);
        impl->items.push_back(nullptr);
    }
    // A new menu has a floating reference; sinking it makes the Impl an owner, and the destructor
    // gives that reference back.
    impl->menu = g_object_ref_sink(build_menu(*impl, items, impl->items.data()));
    impl->indicator = g_object_ptr<AppIndicator>(
        app_indicator_new_with_path(identifier.c_str(), icon_name.c_str(),
                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str()));
    app_indicator_set_title(impl->indicator.get(), title.c_str());
    app_indicator_set_menu(impl->indicator.get(), GTK_MENU(impl->menu));
    app_indicator_set_status(impl->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Reaches top-level entries only; an unknown id changes nothing.
void Tray::set_caption(const std::string& id, const std::string& caption) {
    for (std::size_t i = 0; i < impl_->ids.size(); ++i) {
        if (impl_->ids[i] == id)
            gtk_menu_item_set_label(GTK_MENU_ITEM(impl_->items[i]), caption.c_str());
    }
}

void Tray::set_title(const std::string& title) {
    app_indicator_set_title(impl_->indicator.get(), title.c_str());
}

void Tray::set_icon(const std::string& name, const std::string& description) {
    const std::string icon_name = impl_->identifier + "-" + name;
    app_indicator_set_icon_full(impl_->indicator.get(), icon_name.c_str(), description.c_str());
}

// The new entries use the same handler but are not added to `ids`, so set_caption() cannot reach
// them. The parent's sensitivity follows the list alone: a non-empty one enables it even if it was
// created disabled.
void Tray::set_submenu(const std::string& id, const std::vector<TrayItem>& items) {
    for (std::size_t i = 0; i < impl_->ids.size(); ++i) {
        if (impl_->ids[i] != id)
            continue;
        GtkMenuItem* entry = GTK_MENU_ITEM(impl_->items[i]);
        gtk_menu_item_set_submenu(entry, items.empty() ? nullptr : build_menu(*impl_, items));
        gtk_widget_set_sensitive(GTK_WIDGET(entry), !items.empty());
    }
}

Tray::~Tray() {
    if (impl_->menu)
        g_object_unref(impl_->menu);
}

}  // namespace shell
