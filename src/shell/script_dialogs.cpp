/*
 * Shows a page's alert and confirm calls as GTK dialogs and passes the user's choice back to
 * WebKit. The signal handler builds the box, keeps a reference to WebKit's dialog and returns at
 * once, so the event loop is not blocked while the page's script waits. The response handler later
 * gives the answer, closes WebKit's dialog and frees what was kept. Other dialog kinds, and all
 * dialogs in an automation session, are left to WebKit.
 */
#include "shell/script_dialogs.hpp"

#include <gtk/gtk.h>

#include <algorithm>

#include "shell/web_context.hpp"

namespace shell {
namespace {

constexpr int kTextWidthChars = 44;  // about the main window's width
constexpr int kScreenMargin = 160;   // room left on screen for the title bar and the buttons

// Carries one open dialog from on_script_dialog to on_response, which deletes it.
struct Pending {
    WebKitScriptDialog* dialog;  // a reference of our own, released when answered
    bool confirm;
};

void on_response(GtkDialog* box, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    // The confirmed flag exists only for confirm dialogs and must be set before the close, which
    // sends the answer to the page. Any response but OK, such as closing the window, counts as a
    // refusal.
    if (pending->confirm)
        webkit_script_dialog_confirm_set_confirmed(pending->dialog, response == GTK_RESPONSE_OK);
    webkit_script_dialog_close(pending->dialog);
    webkit_script_dialog_unref(pending->dialog);
    delete pending;
    gtk_widget_destroy(GTK_WIDGET(box));
}

// The message as a wrapping label, in a scrolled box no taller than the screen allows.
GtkWidget* message_area(GtkWidget* relative_to, const char* message) {
    GtkWidget* label = gtk_label_new(message);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    // The same value as maximum and minimum width gives every message box one width, whatever the
    // text's length.
    gtk_label_set_max_width_chars(GTK_LABEL(label), kTextWidthChars);
    gtk_label_set_width_chars(GTK_LABEL(label), kTextWidthChars);
    gtk_label_set_xalign(GTK_LABEL(label), 0);

    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // With no horizontal scrolling the label's width sets the box's width, and only the height can
    // overflow.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    // Lets a short message keep a small box, which grows with the text up to the maximum set
    // below.
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    // The height of 600 stands when no monitor is found, giving 600 - 160 = 440 for the text. A
    // work area 1080 high gives 920, and one of 250 gives 100, the lower bound.
    GdkRectangle screen{0, 0, 0, 600};
    GdkDisplay* display = gtk_widget_get_display(relative_to);
    GdkWindow* window = gtk_widget_get_window(relative_to);
    // A widget that is not realized has no window yet, so the primary monitor is used instead.
    if (GdkMonitor* monitor = window ? gdk_display_get_monitor_at_window(display, window)
                                     : gdk_display_get_primary_monitor(display)) {
        gdk_monitor_get_workarea(monitor, &screen);
    }
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled),
                                               std::max(100, screen.height - kScreenMargin));
    gtk_container_add(GTK_CONTAINER(scrolled), label);
    gtk_container_set_border_width(GTK_CONTAINER(scrolled), 12);
    return scrolled;
}

GtkWidget* build_dialog(WebKitWebView* view, const std::string& title, const char* message,
                        bool confirm) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // For a view outside any window, GTK returns the topmost ancestor, which is not a window and
    // cannot be a parent.
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    GtkWidget* box = gtk_dialog_new_with_buttons(
        title.c_str(), parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        nullptr, nullptr);
    if (confirm)
        gtk_dialog_add_button(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
    // A confirmation is never given by Enter alone.
    gtk_dialog_set_default_response(GTK_DIALOG(box),
                                    confirm ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(box));
    gtk_container_add(GTK_CONTAINER(content), message_area(toplevel, message));
    return box;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    // FALSE leaves the dialog to WebKit, so an automation session can handle it itself.
    if (automation_session_started(webkit_web_view_get_context(view)))
        return FALSE;
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;  // prompts and leave-page questions: the page never asks them
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* box = build_dialog(view, *static_cast<const std::string*>(data),
                                  webkit_script_dialog_get_message(dialog), confirm);
    // Our reference keeps WebKit's dialog open after this handler returns, until on_response
    // closes it.
    auto* pending = new Pending{webkit_script_dialog_ref(dialog), confirm};
    g_signal_connect(box, "response", G_CALLBACK(on_response), pending);
    gtk_widget_show_all(box);
    // Enter acts on the focused button, so focus has to match the default response.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(
        GTK_DIALOG(box), confirm ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK));
    return TRUE;
}

}  // namespace

void attach_script_dialogs(WebKitWebView* view, const std::string& title) {
    // The handler gets its own copy of the title, freed when the signal connection goes away, so
    // the caller's string need not outlive this call.
    g_signal_connect_data(
        view, "script-dialog", G_CALLBACK(on_script_dialog), new std::string(title),
        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
}

}  // namespace shell
