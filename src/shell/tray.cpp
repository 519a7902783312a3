#include "shell/tray.hpp"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "shell/gobject_ptr.hpp"

namespace shell {

struct Tray::Impl {
    Handler handler;
    std::vector<std::string> ids;   // indexed by the position stored on each menu item
    std::vector<GtkWidget*> items;  // the menu items of `ids`, owned by the menu
    g_object_ptr<AppIndicator> indicator;
    GtkWidget* menu = nullptr;
};

namespace {

void on_activate(GtkMenuItem* item, gpointer data) {
    auto* impl = static_cast<Tray::Impl*>(data);
    const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "tray-index"));
    if (index < impl->ids.size() && impl->handler)
        impl->handler(impl->ids[index]);
}

GtkWidget* build_menu(Tray::Impl& impl, const std::vector<TrayItem>& items) {
    GtkWidget* menu = gtk_menu_new();
    for (const TrayItem& item : items) {
        GtkWidget* widget = item.id.empty() ? gtk_separator_menu_item_new()
                                            : gtk_menu_item_new_with_label(item.caption.c_str());
        if (!item.id.empty()) {
            g_object_set_data(G_OBJECT(widget), "tray-index", GSIZE_TO_POINTER(impl.ids.size()));
            impl.ids.push_back(item.id);
            impl.items.push_back(widget);
            gtk_widget_set_sensitive(widget, item.enabled);
            g_signal_connect(widget, "activate", G_CALLBACK(on_activate), &impl);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    return g_object_ref_sink(menu);
}

// Writes the icon where the indicator service can read it: <runtime dir>/<identifier>/.
bool write_icon(const std::string& folder, const std::string& file, const std::string& png,
                std::string& error) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        error = "cannot create " + folder + ": " + g_strerror(errno);
        return false;
    }
    g_error_ptr failure;
    if (!g_file_set_contents(file.c_str(), png.data(), gssize(png.size()), failure.out())) {
        error = failure->message;
        return false;
    }
    return true;
}

}  // namespace

kvq::Result<std::unique_ptr<Tray>> Tray::create(const std::string& identifier,
                                                const std::string& title,
                                                const std::string& icon_png,
                                                const std::vector<TrayItem>& items,
                                                Handler handler) {
    const std::string folder = std::string(g_get_user_runtime_dir()) + "/" + identifier;
    const std::string icon_name = identifier + "-tray";
    if (std::string error; !write_icon(folder, folder + "/" + icon_name + ".png", icon_png, error))
        return kvq::fail({}, error);

    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    impl->menu = build_menu(*impl, items);
    impl->indicator = g_object_ptr<AppIndicator>(
        app_indicator_new_with_path(identifier.c_str(), icon_name.c_str(),
                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str()));
    app_indicator_set_title(impl->indicator.get(), title.c_str());
    app_indicator_set_menu(impl->indicator.get(), GTK_MENU(impl->menu));
    app_indicator_set_status(impl->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

void Tray::set_caption(const std::string& id, const std::string& caption) {
    for (std::size_t i = 0; i < impl_->ids.size(); ++i) {
        if (impl_->ids[i] == id)
            gtk_menu_item_set_label(GTK_MENU_ITEM(impl_->items[i]), caption.c_str());
    }
}

void Tray::set_title(const std::string& title) {
    app_indicator_set_title(impl_->indicator.get(), title.c_str());
}

Tray::~Tray() {
    if (impl_->menu)
        g_object_unref(impl_->menu);
}

}  // namespace shell
