// The connection's state as the page sees it, and each change of it told as the `connection`
// event, the end-to-end check following the core that serves.
#include "connection/connection.hpp"

namespace kvq::connection {
namespace {

std::int64_t now_ms() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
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

Json Connection::state() const {
    const State s = snapshot();
    Json json = Json::object();
    json["serving"] = s.serving();
    json["connecting"] = s.phase == Phase::Connecting || s.phase == Phase::Switching ||
                         (s.phase == Phase::Blocked && s.attempting);
    json["blocked"] = s.phase == Phase::Blocked;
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
    if (next.serving() && next.mode)
        target = ReachTarget{next.pid, *next.mode};
    std::optional<std::vector<int>> count_on;  // a new count, or none (empty) from now
    {
        std::lock_guard lock(state_mutex_);
        const bool same_core = state_.serving() && next.serving() && state_.pid == next.pid;
        next.since = same_core        ? state_.since
                     : next.serving() ? std::optional(now_ms())
                                      : std::nullopt;
        if (!same_core)
            count_on = next.serving() ? next.ports : std::vector<int>{};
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

}  // namespace kvq::connection
