#include "connection/connection.hpp"

#include <chrono>
#include <memory>

#include "config/config.hpp"
#include "config/stored_choice.hpp"
#include "connection/listeners.hpp"
#include "connection/messages.hpp"
#include "connection/reach_check.hpp"
#include "cores/core_kind.hpp"
#include "plumbing/jobs.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "system_wide/settings.hpp"

namespace kvq::connection {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEvent = "connection";
constexpr auto kWatchPeriod = 1s;
constexpr std::chrono::seconds kCheckPeriod{KVQ_CHECK_PERIOD_SECONDS};

std::int64_t now_ms() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

CoreMode stored_mode() {
    return stored_choice::mode(*Config::read_shared());
}

// The missing core as the page shows it: its name, where to put it, where it was looked for and
// the files passed over.
Json missing_core_json(const std::string& program, const cores::CoreLocation& where) {
    Json looked_in = Json::array();
    for (const auto& folder : where.looked_in)
        looked_in.push_back(folder.string());
    Json passed_over = Json::array();
    for (const auto& core : where.skipped)
        passed_over.push_back({{"file", core.file.string()}, {"reason", core.reason}});
    return {{"name", program},
            {"advice", messages::core_missing_advice(program, where.looked_in)},
            {"looked_in", std::move(looked_in)},
            {"passed_over", std::move(passed_over)}};
}

}  // namespace

Connection::Connection(const Paths& paths, const events::Channel& events)
    : events_(events),
      proxy_(paths.saved_proxy_file),
      xray_{{}, Xray(paths.servers_dir)},
      clash_{{}, Clash(paths.clash_yaml)},
      system_wide_(paths.system_wide_dir),
      traffic_([this](const traffic::Figures& figures) {
          events_.emit("traffic", traffic::figures_json(figures));
      }),
      reach_(
          [](const ReachTarget& target) { return check_reach(target.mode); },
          [this](const ReachTarget& target, const ReachResult& result) { reached(target, result); },
          kCheckPeriod) {
    xray_.value.core().find_cores_with(cores::CoreLocator(paths.cores_dir));
    clash_.value.core().find_cores_with(cores::CoreLocator(paths.cores_dir));
}

Connection::~Connection() {
    wait_for_stale_proxy_check();  // its job uses the owner's members
    {
        // First of all: the members below wait for a check under way (up to its time limit),
        // and the user's network must not wait with them, nor the cores that would die with us.
        std::lock_guard owner(owner_);
        closing_ = true;
        stop_recorded_cores();
    }
    port_watch_.reset();
}

bool Connection::start(const std::string& server) {
    std::lock_guard owner(owner_);
    if (serves_already(server)) {
        // A second start of the same connection (a double click, the tray and the page at once):
        // the core that serves is the answer; a second one could only fail on its ports.
        log::info(log_texts::connection::kStarting + server + ": already connected");
        return true;
    }
    // Whoever looks meanwhile (a page loading while the program connects by itself) sees a
    // connection being made, not one to tidy away.
    announce_start(server);
    return start_locked(server);
}

bool Connection::serves_already(const std::string& server) const {
    const State now = snapshot();
    const CoreMode mode = stored_mode();
    return now.serving && now.mode == mode && (mode == CoreMode::Clash || now.server == server) &&
           still_serving(now);
}

void Connection::announce_start(const std::string& server) {
    State connecting = snapshot();
    connecting.switched.reset();  // the user's own start; a switch sets it again after its start
    connecting.connecting = true;
    connecting.mode = stored_mode();
    connecting.server = connecting.mode == CoreMode::Xray ? std::optional(server) : std::nullopt;
    change(connecting);
}

bool Connection::start_locked(const std::string& server) {
    log::info(log_texts::connection::kStarting + server);
    const Json flag = stored_choice::clash_flag(*Config::read_shared());
    log::info(log_texts::connection::kClashFlag + compact(flag));
    const CoreMode mode = stored_choice::mode_of_flag(flag);
    // Another server or mode than the one connected: switch, as the page does (stop, then start).
    // The old core no longer counts as serving, so that its end is not taken for a loss.
    State before = snapshot();
    const bool switching = before.serving;
    if (switching) {
        before.connecting = true;
        before.serving = false;
        before.pid = -1;
        before.ports.clear();
        before.system_wide_on = false;
        change(before);
    }
    stop_recorded_cores();
    StartOutcome outcome;
    State next;
    if (mode == CoreMode::Clash) {
        outcome = start_clash(next);
        if (outcome)
            log::info(log_texts::connection::kClashStarted);
    } else {
        outcome = start_xray(server, next);
    }
    if (!outcome) {
        system_wide_.turn_off();
        if (switching)
            (void)proxy_.unset();  // nothing of ours serves now: the desktop would point at nothing
        State failed;
        if (!outcome.problem().sentence.empty())
            failed.problem = outcome.problem().sentence;
        failed.missing_core = next.missing_core;
        change(failed);
        return false;
    }
    next.serving = true;
    next.mode = mode;
    if (mode == CoreMode::Xray)
        next.server = server;
    change(next);
    return true;
}

StartOutcome Connection::start_xray(const std::string& server, State& next) {
    const system_wide::Settings chosen = system_wide::settings();
    std::lock_guard lock(xray_.mutex);
    xray_.value.core().forget_missing();
    const StartOutcome outcome =
        chosen.on ? start_xray_system_wide(server, chosen.choice, next) : xray_.value.start(server);
    next.pid = xray_.value.core().recorded_pid();
    next.missing_core = xray_.value.core().missing_at_last_start();
    next.ports = xray_.value.ports();
    watch_system_wide_ports(next);
    return outcome;
}

StartOutcome Connection::start_clash(State& next) {
    const system_wide::Settings chosen = system_wide::settings();
    std::lock_guard lock(clash_.mutex);
    clash_.value.core().forget_missing();
    const StartOutcome outcome =
        chosen.on ? start_clash_system_wide(chosen.choice, next) : clash_.value.start();
    next.pid = clash_.value.core().recorded_pid();
    next.missing_core = clash_.value.core().missing_at_last_start();
    next.ports = clash_.value.ports();
    watch_system_wide_ports(next);
    return outcome;
}

void Connection::stop() {
    std::lock_guard owner(owner_);
    log::info(log_texts::connection::kStopping);
    system_wide_.turn_off();  // the helper's table goes before the core it sends everything to
    stop_cores(stored_mode());
    change(State{});
}

void Connection::stop_cores(CoreMode mode) {
    if (mode == CoreMode::Clash) {
        std::lock_guard lock(clash_.mutex);
        clash_.value.stop();
    }
    std::lock_guard lock(xray_.mutex);
    xray_.value.stop();
}

// Every core of ours still recorded, of either mode, so that a new one finds its ports free (a
// core of ours holding them would be taken for another program).
void Connection::stop_recorded_cores() {
    system_wide_.turn_off();
    {
        std::lock_guard lock(clash_.mutex);
        if (clash_.value.core().recorded())
            clash_.value.stop();
    }
    std::lock_guard lock(xray_.mutex);
    if (xray_.value.core().recorded())
        xray_.value.stop();
}

Result<void> Connection::set_proxy() {
    log::info(log_texts::connection::kSettingSystemProxy);
    wait_for_stale_proxy_check();
    std::lock_guard owner(owner_);
    if (snapshot().lost) {
        log::error("ERROR: Not setting the system proxy: the proxy core has stopped");
        return {};
    }
    return proxy_.set(stored_mode());
}

Result<void> Connection::unset_proxy() {
    wait_for_stale_proxy_check();
    std::lock_guard owner(owner_);
    return proxy_.unset();
}

void Connection::restore_stale_proxy_in_background() {
    auto done = std::make_shared<std::promise<void>>();
    stale_proxy_check_ = done->get_future().share();
    // Held by the job alone: should it fail or not start, the broken promise ends the wait too.
    start_job("Putting back a proxy left by a run that died", [this, done = std::move(done)] {
        std::lock_guard owner(owner_);
        proxy_.restore_stale();
        done->set_value();
    });
}

void Connection::wait_for_stale_proxy_check() const {
    if (stale_proxy_check_.valid())
        stale_proxy_check_.wait();
}

void Connection::shut_down() {
    wait_for_stale_proxy_check();
    std::lock_guard owner(owner_);
    closing_ = true;
    system_wide_.turn_off();
    (void)proxy_.unset();
    {
        std::lock_guard lock(xray_.mutex);
        xray_.value.stop();
    }
    // A mihomo started in Clash mode must not outlive the program either; one lock at a time.
    std::lock_guard lock(clash_.mutex);
    if (clash_.value.core().recorded())
        clash_.value.stop();
}

std::optional<std::filesystem::path> Connection::system_wide_cgroup() const {
    const State now = snapshot();
    if (!now.serving || !now.system_wide_on)
        return std::nullopt;
    return now.core_cgroup;
}

Json Connection::state() const {
    const State s = snapshot();
    Json json = Json::object();
    json["serving"] = s.serving;
    json["connecting"] = s.connecting;
    json["mode"] = s.mode ? Json(std::string(mode_name(*s.mode))) : Json(nullptr);
    json["server"] = s.server ? Json(*s.server) : Json(nullptr);
    json["problem"] = s.problem ? Json(*s.problem) : Json(nullptr);
    json["reachable"] = s.reachable ? Json(*s.reachable) : Json(nullptr);
    json["checked_at"] = s.checked_at ? Json(*s.checked_at) : Json(nullptr);
    json["all_programs"] = s.system_wide_on;
    json["all_programs_problem"] =
        s.system_wide_problem ? Json(*s.system_wide_problem) : Json(nullptr);
    json["resolved_direct"] = s.system_wide_on && s.resolved_direct;
    json["missing_core"] = s.missing_core
                               ? missing_core_json(s.missing_core->first, s.missing_core->second)
                               : Json(nullptr);
    json["switched"] =
        s.switched ? Json{{"from", s.switched->first}, {"to", s.switched->second}} : Json(nullptr);
    json["since"] = s.since ? Json(*s.since) : Json(nullptr);
    return json;
}

Connection::State Connection::snapshot() const {
    std::lock_guard lock(state_mutex_);
    return state_;
}

void Connection::change(State next, Change kind) {
    std::optional<ReachTarget> target;
    const auto loss = next.loss.value_or(messages::LossKind::CoreStopped);
    if (next.serving && next.mode)
        target = ReachTarget{next.pid, *next.mode};
    std::optional<std::vector<int>> count_on;  // a new count, or none (empty) from now
    {
        std::lock_guard lock(state_mutex_);
        const bool same_core = state_.serving && next.serving && state_.pid == next.pid;
        next.since = same_core      ? state_.since
                     : next.serving ? std::optional(now_ms())
                                    : std::nullopt;
        if (!same_core)
            count_on = next.serving ? next.ports : std::vector<int>{};
        state_ = std::move(next);
    }
    if (count_on)
        traffic_.follow(std::move(*count_on));
    Json payload = state();
    if (kind == Change::Loss) {
        payload["lost"] = true;
        payload["lost_kind"] = messages::name_of(loss);  // what the desktop's note offers
    }
    events_.emit(kEvent, payload);
    // After the news of the change: the first check's result must never reach the page before it.
    if (watching_)
        reach_.follow(target);
}

void Connection::watch() {
    const auto on_exit = [this](const std::string& program, pid_t pid) {
        // Off the launcher thread: gsettings runs take a while, and children must be reaped.
        start_job("Ending the lost connection", [this, program, pid] {
            log::error("ERROR: The proxy core " + program + " has exited by itself");
            lose(pid, LostCore::Exited, messages::connection_lost(program));
        });
    };
    {
        std::lock_guard lock(xray_.mutex);
        xray_.value.core().on_unexpected_exit(on_exit);
    }
    {
        std::lock_guard lock(clash_.mutex);
        clash_.value.core().on_unexpected_exit(on_exit);
    }
    if (!port_watch_)
        port_watch_.emplace("The watch over the serving core",
                            PeriodicWorker::Pauses{kWatchPeriod, kWatchPeriod}, [this] {
                                look_at_ports();
                                return kWatchPeriod;
                            });
    watching_ = true;
}

// A result of the end-to-end check; only a change is news (and worth a log line).
void Connection::reached(const ReachTarget& target, const ReachResult& result) {
    const bool reachable = result.reachable;
    bool changed = false;
    {
        std::lock_guard lock(state_mutex_);
        if (!state_.serving || state_.pid != target.pid)
            return;
        changed = state_.reachable != reachable;
        state_.reachable = reachable;
        state_.checked_at = now_ms();
    }
    for (const auto& observer : checked_)
        observer(reachable);
    if (!changed)
        return;
    if (reachable)
        log::info("Connection check: the service answers through the proxy core");
    else
        log::error("ERROR: Connection check: the service does not answer through the proxy core: " +
                   result.failure);
    events_.emit(kEvent, state());
}

// The serving core `pid` has exited, or (LostCore::Running) no longer serves: the proxy goes back
// to the user's, a core still alive is stopped, and the page is told.
void Connection::lose(pid_t pid, LostCore core, const std::string& problem) {
    std::optional<CoreMode> mode;
    {
        std::lock_guard lock(state_mutex_);
        if (!state_.serving || state_.pid != pid)
            return;  // a stop or a new start came first: theirs is the news
        mode = state_.mode;
        // No set_proxy may point the desktop at the lost core from here on, and whoever asks
        // meanwhile learns why.
        state_.serving = false;
        state_.lost = true;
        state_.loss = messages::LossKind::CoreStopped;
        state_.problem = problem;
    }
    wait_for_stale_proxy_check();
    std::lock_guard owner(owner_);
    if (!snapshot().lost)
        return;  // a start or stop ran meanwhile and the state is theirs
    system_wide_.turn_off();
    (void)proxy_.unset();
    if (core == LostCore::Running && mode)
        stop_cores(*mode);
    State next;
    next.lost = true;
    next.loss = messages::LossKind::CoreStopped;
    next.problem = problem;
    change(next, Change::Loss);
}

bool Connection::still_serving(const State& seen) const {
    for (int port : seen.ports) {
        if (!listeners::holder_of(port, seen.pid).held_by_pid)
            return false;
    }
    return true;
}

void Connection::look_at_ports() {
    const State seen = snapshot();
    if (seen.serving && seen.system_wide_on)
        watch_helper(seen);
    if (!seen.serving || !seen.mode || still_serving(seen))
        return;
    // The check raced a stop or a new start: only the same serving core counts.
    const State now = snapshot();
    if (!now.serving || now.pid != seen.pid)
        return;
    const std::string program = cores::core_kind(*seen.mode).program;
    log::error("ERROR: The proxy core " + program + " no longer listens on its ports");
    lose(seen.pid, LostCore::Running, messages::connection_lost_not_serving(program));
}

}  // namespace kvq::connection
