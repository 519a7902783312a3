// The message bridge between a page and the program: the page posts {cmd, args} (or {shell: name}
// for one of the shell's own queries) through a script message handler with reply; the Promise
// it gets is rejected with an Error whose message is the JSON text of {"ok": answer} or
// {"err": error value} (see bridge.cpp for why every answer travels as a rejection). Only pages on
// our own scheme are heard.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace shell {

struct PendingReply;

// The answer to one UI call. Copies share one pending reply; it is answered at most once, from
// any thread (the answer itself is delivered on the event-loop thread). A reply dropped without
// an answer rejects the call, so the page never waits forever.
class Reply {
  public:
    explicit Reply(std::shared_ptr<PendingReply> pending);
    void ok(const nlohmann::json& answer) const;
    void err(const nlohmann::json& error) const;

  private:
    std::shared_ptr<PendingReply> pending_;
};

using CommandHandler =
    std::function<void(const std::string& name, const nlohmann::json& args, Reply reply)>;

// A value the shell answers itself, asked for by name by the page in `asking`.
struct Query {
    std::string name;
    std::function<nlohmann::json(WebKitWebView* asking)> answer;
};

struct BridgeConfig {
    std::string handler_name;  // window.webkit.messageHandlers.<handler_name>
    std::string scheme;        // only pages on this scheme may call
    CommandHandler command;
    std::vector<Query> queries;
};

// One view's end of the bridge, kept while the view lives; shared with the replies in flight.
struct BridgeLink;
using BridgeLinkPtr = std::shared_ptr<BridgeLink>;

// Registers the handler on `manager`, which belongs to `view` alone. `config` must outlive it.
BridgeLinkPtr attach_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                            const BridgeConfig* config);

// Before `view` is destroyed, on the event-loop thread: stops hearing its page and drops
// unanswered the replies still in flight to it.
void detach_bridge(WebKitUserContentManager* manager, const BridgeLinkPtr& link);

// The envelope the page receives: JSON text, which the page parses.
std::string envelope(bool ok, const nlohmann::json& value);

}  // namespace shell
