#include "shell/bridge.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "shell/gobject_ptr.hpp"

namespace shell {

using Json = nlohmann::json;

// Holds no JavaScriptCore object: a pending reply is dropped on whichever thread finishes the
// command, and JavaScriptCore's objects may only be touched, and let go of, on the event-loop
// thread.
// A view's end of the bridge. Read and changed on the event-loop thread only; replies in flight
// share it, so one finished after its view was destroyed finds the view gone.
struct BridgeLink : std::enable_shared_from_this<BridgeLink> {
    WebKitWebView* view;
    const BridgeConfig* config;
    gulong handler = 0;
    bool open = true;
};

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

int open_links = 0;  // views the bridge hears; event-loop thread only

// The context answers are made in: that of the latest incoming message, WebKit's own script
// context, where WebKit expects a reply's value. It is kept, and let go of, on the event-loop
// thread only: a reply is dropped on whichever task thread finished the command, and a context
// released there (WebKit replaces its own after ten seconds without messages) crashed the
// program inside JavaScriptCore.
g_object_ptr<JSCContext>& answer_context() {
    static auto* const context = new g_object_ptr<JSCContext>();
    return *context;
}

// The context kept so far is let go of once the event loop is idle, never inside WebKit's
// handling of a message: the last reference ends that context's JavaScriptCore machine, and
// ending one in the middle of a message, while WebKit and this handler use the new one, crashed
// the program in JavaScriptCore under a stream of calls.
void keep_answer_context(JSCContext* latest) {
    if (answer_context().get() == latest)
        return;
    auto* previous = new g_object_ptr<JSCContext>(std::move(answer_context()));
    answer_context() = g_object_ptr<JSCContext>::ref(latest);
    g_idle_add_full(
        G_PRIORITY_LOW, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, previous,
        [](gpointer data) { delete static_cast<g_object_ptr<JSCContext>*>(data); });
}

// The page receives the envelope as one string of JSON text and parses it itself: a string
// crosses to the web process in one piece, whereas an object is converted value by value on
// both sides, which took seconds for a list of thousands of servers.
// A reply to a view destroyed meanwhile is let go unanswered (WebKit then closes the call
// itself): its page is gone, and no value is made for it.
gboolean deliver_on_main_thread(gpointer data) {
    auto* delivery = static_cast<Delivery*>(data);
    if (!delivery->link->open)
        return G_SOURCE_REMOVE;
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
    keep_answer_context(jsc_value_get_context(value));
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
    ++open_links;
    return link;
}

void detach_bridge(WebKitUserContentManager* manager, const BridgeLinkPtr& link) {
    if (!link->open)
        return;
    link->open = false;
    g_signal_handler_disconnect(manager, link->handler);
    webkit_user_content_manager_unregister_script_message_handler(
        manager, link->config->handler_name.c_str());
    if (--open_links == 0)
        answer_context() = g_object_ptr<JSCContext>();
}

}  // namespace shell
