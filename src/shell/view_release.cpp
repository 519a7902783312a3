/*
 * Keeps what a page needs to survive the loss of its web view, and times that loss.
 * ask_page_state() fetches the page's state as JSON text and passes it on parsed;
 * ViewMemory::take() hands out the stored state and events; ReleaseTimer runs one delayed
 * callback.
 */
#include "shell/view_release.hpp"

#include "shell/gobject_ptr.hpp"

namespace shell {

// Empties the memory and ends the holding: a second call gives a null state and no events.
nlohmann::json ViewMemory::take() {
    nlohmann::json events = nlohmann::json::array();
    for (auto& [type, detail] : held)
        events.push_back({{"type", type}, {"detail", std::move(detail)}});
    nlohmann::json taken = {{"state", std::move(state)}, {"events", std::move(events)}};
    state = nullptr;
    held.clear();
    holding = false;
    return taken;
}

namespace {

struct StateRequest {
    std::function<void(nlohmann::json)> done;
};

// The page answers JSON text, parsed here: anything else counts as no state.
void on_page_state(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<StateRequest> request(static_cast<StateRequest*>(data));
    g_object_ptr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
    nlohmann::json state = nullptr;
    if (value && jsc_value_is_string(value.get())) {
        const g_chars_ptr text(jsc_value_to_string(value.get()));
        state = nlohmann::json::parse(text.get(), nullptr, false);
        if (state.is_discarded())
            state = nullptr;
    }
    // Reached on failure too, with null, so the requester always gets its answer.
    request->done(std::move(state));
}

}  // namespace

void ask_page_state(WebKitWebView* view, const std::string& bridge_name,
                    std::function<void(nlohmann::json)> done) {
    // For the bridge name `demo` the script calls window.demoSaveState, and yields null if that is
    // not a function.
    const std::string save = "window." + bridge_name + "SaveState";
    const std::string script =
        "typeof " + save + " === 'function' ? JSON.stringify(" + save + "()) ?? null : null";
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, on_page_state,
                                        new StateRequest{std::move(done)});
}

ReleaseTimer::~ReleaseTimer() {
    disarm();
}

void ReleaseTimer::arm(unsigned seconds, std::function<void()> run) {
    disarm();
    run_ = std::move(run);
    source_ = g_timeout_add_seconds(
        seconds,
        [](gpointer data) -> gboolean {
            auto* timer = static_cast<ReleaseTimer*>(data);
            // Cleared and moved out before the call, so `run` may arm or disarm this timer without
            // removing the running source or destroying itself.
            timer->source_ = 0;
            auto run = std::move(timer->run_);
            run();
            return G_SOURCE_REMOVE;
        },
        this);
}

void ReleaseTimer::disarm() {
    if (source_)
        g_source_remove(source_);
    source_ = 0;
    run_ = nullptr;
}

}  // namespace shell
