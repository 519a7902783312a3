/*
 * Gets, swaps back and checks the proxy cores kept in the data folder, and tells each caller
 * whether the core concerned is the one now serving. The connection's state is the shared input:
 * it picks the proxy port for downloads and decides "in_use". Progress goes out as events while
 * the answer waits for the end of the fetch.
 */
#include "commands/core_fetch.hpp"

#include "cores/core_kind.hpp"
#include "cores/fetch.hpp"

namespace kvq::commands {
namespace {

constexpr const char* kEvent = "core_fetch";

// The running core's mode, when one serves.
std::optional<CoreMode> serving_mode(AppContext& context) {
    // The state is const, so reading a key does not add it: "serving" must be present, and "mode"
    // too while a core serves.
    const Json state = context.connection.state();
    if (state["serving"] != true)
        return std::nullopt;
    return state["mode"] == "clash" ? CoreMode::Clash : CoreMode::Xray;
}

cores::FetchOptions options_for(AppContext& context) {
    cores::FetchOptions options;
    // With no core serving, proxy_port keeps its default and the fetch goes out directly.
    if (const auto mode = serving_mode(context))
        options.proxy_port = proxy_ports(*mode).http;
    // The callback holds a reference, so the context must outlive the fetch.
    options.on_progress = [&context](const Json& progress) {
        context.events.emit(kEvent, progress);
    };
    return options;
}

// True when `name` is the core the serving connection runs.
bool in_use(AppContext& context, const std::string& name) {
    const auto mode = serving_mode(context);
    return mode && cores::core_kind(*mode).program == name;
}

// Asks for the mode after the work is done, so a connect or disconnect during a long fetch is
// counted. A failure passes through with its sentence and no "in_use".
Outcome with_in_use(AppContext& context, const std::string& name, Result<Json> done) {
    if (!done)
        return failure(done.problem().sentence);
    (*done)["in_use"] = in_use(context, name);
    return answer(std::move(*done));
}

}  // namespace

Outcome get_core(AppContext& context, const std::string& name) {
    const cores::FetchOptions options = options_for(context);
    Result<Json> got = cores::get_core(cores_dir(context.data_dir()), name, options);
    // The closing event is sent on failure too, with "error" added, and before the command's own
    // answer.
    Json done = {{"name", name}, {"stage", got ? "done" : "failed"}};
    if (!got)
        done["error"] = got.problem().sentence;
    context.events.emit(kEvent, done);
    return with_in_use(context, name, std::move(got));
}

bool cancel_core_fetch(const std::string& name) {
    return cores::cancel_fetch(name);
}

Outcome use_previous_core(AppContext& context, const std::string& name) {
    return with_in_use(context, name,
                       cores::use_previous_core(cores_dir(context.data_dir()), name));
}

Json check_core_updates(AppContext& context) {
    cores::FetchOptions options = options_for(context);
    // A check is no fetch, so it must not send "core_fetch" progress to the window.
    options.on_progress = nullptr;
    return cores::check_updates(cores_dir(context.data_dir()), options);
}

}  // namespace kvq::commands
