#include "connection/state.hpp"

#include <mutex>
#include <thread>

#include "connection/core_process.hpp"
#include "core/events.hpp"
#include "core/logger.hpp"
#include "system_proxy/system_proxy.hpp"

namespace kvq::connection {
namespace {

constexpr const char* kEvent = "connection";

struct State {
    bool serving = false;
    bool lost = false;
    std::optional<Mode> mode;
    std::optional<std::string> server;
    std::optional<std::string> problem;
    pid_t pid = -1;
};

std::mutex state_mutex;
State state;  // guarded by state_mutex

Json to_json(const State& s) {
    Json json = Json::object();
    json["serving"] = s.serving;
    json["mode"] = s.mode ? Json(*s.mode == Mode::Clash ? "clash" : "xray") : Json(nullptr);
    json["server"] = s.server ? Json(*s.server) : Json(nullptr);
    json["problem"] = s.problem ? Json(*s.problem) : Json(nullptr);
    return json;
}

// Replaces the state and tells the page.
void change(State next, bool lost_now = false) {
    Json payload;
    {
        std::lock_guard lock(state_mutex);
        state = std::move(next);
        payload = to_json(state);
    }
    if (lost_now)
        payload["lost"] = true;
    events::emit(kEvent, payload);
}

void core_exited(const std::string& program, pid_t pid) {
    {
        std::lock_guard lock(state_mutex);
        if (!state.serving || state.pid != pid)
            return;
        // No set_proxy may point the desktop at the dead core from here on.
        state.serving = false;
        state.lost = true;
    }
    // Off the launcher thread: gsettings runs take a while, and children must be reaped.
    std::thread([program] {
        log::error("ERROR: The proxy core " + program + " has exited by itself");
        system_proxy::unset_proxy();
        {
            std::lock_guard lock(state_mutex);
            if (!state.lost || state.serving)
                return;  // a stop or a new start came first: theirs is the news
        }
        State next;
        next.lost = true;
        next.problem = "The connection was lost: the proxy core " + program +
                       " stopped. Your previous proxy settings were restored.";
        change(next, true);
    }).detach();
}

}  // namespace

Json current() {
    std::lock_guard lock(state_mutex);
    return to_json(state);
}

void serving(Mode mode, std::optional<std::string> server, pid_t pid) {
    State next;
    next.serving = true;
    next.mode = mode;
    next.server = std::move(server);
    next.pid = pid;
    change(next);
}

void start_failed(const std::string& problem) {
    State next;
    if (!problem.empty())
        next.problem = problem;
    change(next);
}

void stopped() {
    change(State{});
}

bool lost() {
    std::lock_guard lock(state_mutex);
    return state.lost;
}

void watch_cores() {
    CoreProcess::on_unexpected_exit(core_exited);
}

}  // namespace kvq::connection
