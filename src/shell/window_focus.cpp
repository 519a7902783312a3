/*
 * Keeps a shared flag true while a window is both visible and active: each notify signal for
 * either property recomputes it, and one update at connection gives it a correct starting value.
 */
#include "shell/window_focus.hpp"

namespace shell {
namespace {

void update(GtkWidget* window, std::atomic<bool>* in_view) {
    *in_view = gtk_widget_get_visible(window) && gtk_window_is_active(GTK_WINDOW(window));
}

void on_change(GObject* window, GParamSpec*, gpointer data) {
    update(GTK_WIDGET(window), static_cast<std::atomic<bool>*>(data));
}

}  // namespace

void follow_in_view(GtkWidget* window, std::atomic<bool>* in_view) {
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_change), in_view);
    g_signal_connect(window, "notify::visible", G_CALLBACK(on_change), in_view);
    update(window, in_view);
}

}  // namespace shell
