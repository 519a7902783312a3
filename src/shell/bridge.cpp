#include "shell/bridge.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "shell/gobject_ptr.hpp"

namespace shell {

using Json = nlohmann::json;

// A view's end of the bridge. Read and changed on the event-loop thread only; replies in flight
// share it, so one finished after its view was destroyed finds the view gone.
struct BridgeLink : std::enable_shared_from_this<BridgeLink> {
    WebKitWebView* view;
    const BridgeConfig* config;
    gulong handler = 0;
    bool open = true;
};

// Holds no JavaScriptCore object: a pending reply is dropped on whichever thread finishes the
// command, and JavaScriptCore's objects may only be touched on the event-loop thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;  // our reference; handed to the delivery that answers
    BridgeLinkPtr link;
    std::atomic<bool> answered{false};

    ~PendingReply() { deliver(envelope(false, "the call ended without an answer")); }

    void deliver(std::string text);
};

namespace {

struct Delivery {
    WebKitScriptMessageReply* reply;
    BridgeLinkPtr link;
    std::string text;
};

// The envelope crosses as the text of the call's rejection, never as a JavaScriptCore value.
// WebKit reads a reply's value in its own shared script context as it is when the reply goes,
// and it replaces that context after ten seconds without messages: a value made in the context
// of the message (or any kept one) was read in another machine's context when its command
// outlasted that, which corrupted JavaScriptCore's heap and crashed the program later. An error
// message is copied as a plain string. The page reads the envelope from the rejection's message
// and parses it itself, so one string of any size crosses in one piece.
// A reply to a view destroyed meanwhile is let go unanswered (WebKit then closes the call
// itself): its page is gone.
gboolean deliver_on_main_thread(gpointer data) {
    auto* delivery = static_cast<Delivery*>(data);
    if (delivery->link->open)
        webkit_script_message_reply_return_error_message(delivery->reply, delivery->text.c_str());
    return G_SOURCE_REMOVE;
}

void free_delivery(gpointer data) {
    auto* delivery = static_cast<Delivery*>(data);
    webkit_script_message_reply_unref(delivery->reply);
    delete delivery;
}

}  // namespace

void PendingReply::deliver(std::string text) {
    if (answered.exchange(true))
        return;
    auto* delivery = new Delivery{reply, std::move(link), std::move(text)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_on_main_thread, delivery,
                               free_delivery);
}

Reply::Reply(std::shared_ptr<PendingReply> pending) : pending_(std::move(pending)) {}

void Reply::ok(const Json& answer) const {
    pending_->deliver(envelope(true, answer));
}

void Reply::err(const Json& error) const {
    pending_->deliver(envelope(false, error));
}

std::string envelope(bool ok, const Json& value) {
    // Written around the value's text rather than copying the value into an envelope object.
    // Strings that are not valid UTF-8 are repaired rather than thrown over.
    return std::string(ok ? "{\"ok\":" : "{\"err\":") +
           value.dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
}

namespace {

bool from_our_scheme(WebKitWebView* view, const std::string& scheme) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri)
        return false;
    const g_chars_ptr uri_scheme(g_uri_parse_scheme(uri));
    return uri_scheme && scheme == uri_scheme.get();
}

// The message as JSON, or null when it cannot be read as JSON.
Json message_json(JSCValue* value) {
    const g_chars_ptr text(jsc_value_to_json(value, 0));
    if (!text)
        return nullptr;
    return Json::parse(text.get(), nullptr, false);
}

void answer_query(const BridgeLink& link, const std::string& name, const Reply& reply) {
    for (const Query& query : link.config->queries) {
        if (query.name == name) {
            reply.ok(query.answer(link.view));
            return;
        }
    }
    reply.err("shell query " + name + " not found");
}

void handle_message(const BridgeLink& link, const Json& message, const Reply& reply) {
    if (message.is_discarded()) {  // the page's JSON text names a lone UTF-16 surrogate
        reply.err("invalid message: its text is not valid Unicode (an unpaired surrogate)");
        return;
    }
    if (!message.is_object()) {
        reply.err("invalid message: expected an object {cmd, args}");
        return;
    }
    if (auto query = message.find("shell"); query != message.end() && query->is_string()) {
        answer_query(link, query->get<std::string>(), reply);
        return;
    }
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) {
        reply.err("invalid message: cmd must be a string");
        return;
    }
    auto args = message.find("args");
    const Json arguments = args == message.end() ? Json::object() : *args;
    link.config->command(cmd->get<std::string>(), arguments, reply);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto* link = static_cast<BridgeLink*>(data);
    auto pending = std::make_shared<PendingReply>();
    pending->reply = webkit_script_message_reply_ref(reply);
    pending->link = link->shared_from_this();
    Reply answer(pending);
    if (!from_our_scheme(link->view, link->config->scheme)) {
        answer.err("calls are accepted only from pages on " + link->config->scheme + "://");
        return TRUE;
    }
    handle_message(*link, message_json(value), answer);
    return TRUE;
}

}  // namespace

BridgeLinkPtr attach_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                            const BridgeConfig* config) {
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager, config->handler_name.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + config->handler_name;
    auto link = std::make_shared<BridgeLink>();
    link->view = view;
    link->config = config;
    // The signal holds no reference: the view's record keeps the link until detach_bridge.
    link->handler = g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), link.get());
    return link;
}

void detach_bridge(WebKitUserContentManager* manager, const BridgeLinkPtr& link) {
    if (!link->open)
        return;
    link->open = false;
    g_signal_handler_disconnect(manager, link->handler);
    webkit_user_content_manager_unregister_script_message_handler(
        manager, link->config->handler_name.c_str());
}

}  // namespace shell
