#include "shell/clipboard.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>

#include "shell/shell.hpp"

namespace shell {
namespace {
using Answer = std::promise<std::optional<std::string>>;
}  // namespace

std::optional<std::string> clipboard_text() {
    // Shared with the callback, which may come after a wait that gave up.
    auto answer = std::make_shared<Answer>();
    auto read = answer->get_future();
    post_to_main_thread([answer] {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_request_text(
            clipboard,
            [](GtkClipboard*, const gchar* text, gpointer data) {
                std::unique_ptr<std::shared_ptr<Answer>> held(
                    static_cast<std::shared_ptr<Answer>*>(data));
                (*held)->set_value(text ? std::optional<std::string>(text) : std::nullopt);
            },
            new std::shared_ptr<Answer>(answer));
    });
    if (read.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
        return std::nullopt;
    return read.get();
}

}  // namespace shell
