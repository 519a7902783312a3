#include "shell/bridge.hpp"

#include <atomic>
#include <utility>

#include "shell/gobject_ptr.hpp"

namespace shell {

using Json = nlohmann::json;

// Holds no JavaScriptCore object: a pending reply is dropped on whichever thread finishes the
// command, and JavaScriptCore's objects may only be touched, and let go of, on the event-loop
// thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;  // our reference; handed to the delivery that answers
    std::atomic<bool> answered{false};

    ~PendingReply() { deliver(envelope(false, "the call ended without an answer")); }

    void deliver(std::string text);
};

namespace {

struct Delivery {
    WebKitScriptMessageReply* reply;
    std::string text;
};

// The context answers are made in: that of the latest incoming message, WebKit's own script
// context, where WebKit expects a reply's value. It is kept, and let go of, on the event-loop
// thread only: a reply is dropped on whichever task thread finished the command, and a context
// released there (WebKit replaces its own after ten seconds without messages) crashed the
// program inside JavaScriptCore.
g_object_ptr<JSCContext>& answer_context() {
    static auto* const context = new g_object_ptr<JSCContext>();
    return *context;
}

// The page receives the envelope as one string of JSON text and parses it itself: a string
// crosses to the web process in one piece, whereas an object is converted value by value on
// both sides, which took seconds for a list of thousands of servers.
gboolean deliver_on_main_thread(gpointer data) {
    auto* delivery = static_cast<Delivery*>(data);
    g_object_ptr<JSCValue> value(
        jsc_value_new_string(answer_context().get(), delivery->text.c_str()));
    webkit_script_message_reply_return_value(delivery->reply, value.get());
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
    auto* delivery = new Delivery{reply, std::move(text)};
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

struct BridgeSite {
    WebKitWebView* view;
    const BridgeConfig* config;
};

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

void answer_query(const BridgeConfig& config, const std::string& name, const Reply& reply) {
    for (const Query& query : config.queries) {
        if (query.name == name) {
            reply.ok(query.answer());
            return;
        }
    }
    reply.err("shell query " + name + " not found");
}

void handle_message(const BridgeConfig& config, const Json& message, const Reply& reply) {
    if (message.is_discarded()) {  // the page's JSON text names a lone UTF-16 surrogate
        reply.err("invalid message: its text is not valid Unicode (an unpaired surrogate)");
        return;
    }
    if (!message.is_object()) {
        reply.err("invalid message: expected an object {cmd, args}");
        return;
    }
    if (auto query = message.find("shell"); query != message.end() && query->is_string()) {
        answer_query(config, query->get<std::string>(), reply);
        return;
    }
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) {
        reply.err("invalid message: cmd must be a string");
        return;
    }
    auto args = message.find("args");
    const Json arguments = args == message.end() ? Json::object() : *args;
    config.command(cmd->get<std::string>(), arguments, reply);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    const auto* site = static_cast<const BridgeSite*>(data);
    auto pending = std::make_shared<PendingReply>();
    pending->reply = webkit_script_message_reply_ref(reply);
    if (answer_context().get() != jsc_value_get_context(value))
        answer_context() = g_object_ptr<JSCContext>::ref(jsc_value_get_context(value));
    Reply answer(pending);
    if (!from_our_scheme(site->view, site->config->scheme)) {
        answer.err("calls are accepted only from pages on " + site->config->scheme + "://");
        return TRUE;
    }
    handle_message(*site->config, message_json(value), answer);
    return TRUE;
}

}  // namespace

void attach_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                   const BridgeConfig* config) {
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager, config->handler_name.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + config->handler_name;
    g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_message), new BridgeSite{view, config},
        [](gpointer data, GClosure*) { delete static_cast<BridgeSite*>(data); }, GConnectFlags(0));
}

}  // namespace shell
