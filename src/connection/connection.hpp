// The one owner of the connection: the two core controllers (the process's XRAY and CLASH), the
// desktop's proxy pointed at them, the system-wide mode's helper and its table, the watch over a
// serving core, the kill switch, and the connection's state (one of the named states of
// phase.hpp) with its `connection` event for the page. Every change of the connection (start, stop,
// set or restore the proxy, a core lost, the exit routine) goes through here, one at a time; the
// page's commands and any other client (the tray, timers) call the same methods.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "connection/clash.hpp"
#include "connection/messages.hpp"
#include "connection/phase.hpp"
#include "connection/reach_watch.hpp"
#include "connection/xray.hpp"
#include "cores/proxy_ports.hpp"
#include "plumbing/events.hpp"
#include "plumbing/guarded.hpp"
#include "plumbing/json.hpp"
#include "plumbing/periodic_worker.hpp"
#include "system_proxy/system_proxy.hpp"
#include "system_wide/settings.hpp"
#include "system_wide/system_wide.hpp"
#include "traffic/meter.hpp"

namespace kvq::connection {

struct Paths {
    std::filesystem::path servers_dir;       // one Xray file per server
    std::filesystem::path clash_yaml;        // mihomo's configuration
    std::filesystem::path saved_proxy_file;  // the user's own proxy while ours is in place
    std::filesystem::path cores_dir;         // the user's own place for the cores
    std::filesystem::path system_wide_dir;   // the core's running file while all programs go
};

class Connection {
  public:
    Connection(const Paths& paths, const events::Channel& events);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts xray on `server` (Xray mode) or mihomo on clash.yaml (Clash mode, as config.json
    // stores it); true only when the core serves on its ports. The reason for a false answer is
    // the state's "problem". When that connection serves already, it is the answer (no second
    // core); a core of ours serving anything else is stopped first, and should the new one fail,
    // the desktop's proxy is put back.
    bool start(const std::string& server);

    // The switch away from a server that stopped answering (failover/): from `from` to `to`,
    // which becomes the selected server, and the state's "switched" says so until the user
    // starts a connection again. Only while `from` still serves in Xray mode, so that a
    // Disconnect, a pick by hand or a change of mode that came meanwhile is never overridden.
    // The new core serves on the same local ports: the desktop's proxy is left as it is. False
    // when refused or the new core did not start.
    bool switch_server(const std::string& from, const std::string& to);

    // Shows a start of `server` as under way before it begins, so that a page loading meanwhile
    // leaves it alone; `start` follows and ends it with its outcome.
    void announce_start(const std::string& server);

    // Stops mihomo (Clash mode only), then xray; ends the kill switch's block (the table gone,
    // the desktop's proxy put back) and its attempts.
    void stop();

    // Points the desktop's proxy at the ports of the stored mode; not while the core of the last
    // start has been lost since (the desktop would point at nothing). Done, or a problem whose
    // sentence is what the user must know (SystemProxy::set).
    Result<void> set_proxy();

    // Puts the user's own proxy settings back (only what still points at us). Done, or a problem
    // whose sentence is what the user must know (SystemProxy::unset).
    Result<void> unset_proxy();

    // At start-up: a proxy left on our ports by a run that died is put back, on a thread of its
    // own; every later change of the proxy waits until that is done.
    void restore_stale_proxy_in_background();

    // The exit routine: the proxy put back, then every core of ours stopped.
    void shut_down();

    // The subscription was imported afresh while `server` may be connected (Xray mode): the core
    // is restarted on the server's new file when `file_changed`, and a server no longer `listed`
    // ends the connection (proxy put back) with a notice for the page. Anything else is left.
    void server_refreshed(const std::string& server, bool listed, bool file_changed);

    // {"serving", "connecting", "mode": "xray"|"clash"|null, "server": domain|null,
    //  "problem": text|null, "reachable": true|false|null (not checked yet),
    //  "checked_at": ms since 1970|null, "all_programs": bool, "all_programs_problem":
    //  text|null, "switched": {"from", "to"}|null, "blocked": bool, "since": ms since 1970 the
    //  core serves|null}; "connecting" while a
    //  start is under way. "blocked": the kill switch holds (the core is down and being brought
    //  back, programs are refused); never with "serving", "connecting" while a restart runs.
    //  "all_programs": every program of
    // the user goes through the core (the system-wide mode); "all_programs_problem": why the
    // mode could not be turned on for this connection, or why it ended. The event of a connection
    // that ended by itself adds "lost": true and "lost_kind" (messages::name_of).
    Json state() const;

    // From now on a serving core that exits, or no longer holds its ports, counts as lost: the
    // proxy is put back and the page told; or, when the connection was made with the kill switch
    // on, blocked (phase.hpp) and brought back by itself. Checked about once a second. A serving
    // core is also checked end to end (reach_check.hpp): at once, then every check period.
    void watch();

    // An end-to-end check as soon as possible (the system resumed, the network changed).
    void check_now() { reach_.check_now(); }
    void set_check_period(std::chrono::milliseconds period) { reach_.set_period(period); }
    // How long turning the system-wide mode on may wait for permission (tests shorten it).
    void set_answer_limit(std::chrono::milliseconds limit) { system_wide_.set_answer_limit(limit); }
    // Hears every result of the end-to-end check, not only the changes the state shows; set
    // before watch(). Runs on the check's thread.
    void on_checked(std::function<void(bool reachable)> observer) {
        checked_.push_back(std::move(observer));
    }

    // This connection's traffic so far, from a fresh look; nothing while none serves. While one
    // does, a `traffic` event (traffic::figures_json) goes out about once a second.
    std::optional<traffic::Figures> traffic() { return traffic_.figures_now(); }

    // The core's cgroup while all programs go through it, else nothing.
    std::optional<std::filesystem::path> system_wide_cgroup() const;

    // The controllers; importers hold XRAY's lock across a whole import (never with CLASH's).
    Guarded<Xray>& xray() { return xray_; }
    Guarded<Clash>& clash() { return clash_; }

  private:
    struct State {
        Phase phase = Phase::Off;
        bool attempting = false;  // Blocked: a restart is under way
        std::optional<CoreMode> mode;
        std::optional<std::string> server;
        std::optional<std::string> problem;
        // The last start failed because its core is found nowhere: which, and where it was looked
        // for.
        std::optional<CoreProcess::MissingCore> missing_core;
        std::optional<messages::LossKind> loss;  // why, while lost
        pid_t pid = -1;
        std::vector<int> ports;                  // what the serving core must go on holding
        std::optional<bool> reachable;           // the end-to-end check's last result
        std::optional<std::int64_t> checked_at;  // when it was made, ms since 1970
        bool system_wide_on = false;
        std::optional<std::string> system_wide_problem;
        bool resolved_direct = false;  // while system_wide_on: systemd-resolved's lookups go direct
        std::filesystem::path core_cgroup;                            // while system_wide_on
        std::optional<std::pair<std::string, std::string>> switched;  // from, to: the failover's
        bool kill_switch = false;  // made with the kill switch on and the system-wide mode on
        std::optional<std::int64_t> since;  // while serving: when this core began, ms since 1970
        bool serving() const { return phase == Phase::Serving; }
    };

    // Who asked for a start, which decides what a failed one leaves: the user's own ends the
    // connection; a switch the program made (failover, a refreshed server) is blocked while the
    // kill switch holds; the kill switch's own restart stays blocked and is tried again.
    enum class StartBy { User, Program, KillSwitch };

    static constexpr const char* kEvent = "connection";  // the page's news of the state

    static CoreMode stored_mode();
    void wait_for_stale_proxy_check() const;
    bool serves_already(const std::string& server) const;
    bool start_locked(const std::string& server, StartBy by = StartBy::User);
    void failed_start(const StartOutcome& outcome, const State& before, const State& next,
                      StartBy by);
    void stop_recorded_cores();
    void stop_cores(CoreMode mode);
    // Whether a change of state is a loss the user is told of.
    enum class Change { Ordinary, Loss };
    void change(State next, Change kind = Change::Ordinary);
    State snapshot() const;
    // Whether the lost core has exited already or still runs (and is stopped).
    enum class LostCore { Exited, Running };
    void lose(pid_t pid, LostCore core, const std::string& problem);
    // One look of the watch: a serving core that no longer holds its ports is lost.
    void look_at_ports();
    bool still_serving(const State& seen) const;
    void reached(const ReachTarget& target, const ReachResult& result);
    StartOutcome start_xray(const std::string& server, State& next);
    StartOutcome start_xray_system_wide(const std::string& server,
                                        const system_wide::Choice& choice, State& next);
    StartOutcome start_clash(State& next);
    StartOutcome start_clash_system_wide(const system_wide::Choice& choice, State& next);
    // Starts a core on a configuration file, with extra ports to hold and a cgroup to run in.
    using RunCore = std::function<StartOutcome(const std::filesystem::path& config,
                                               const std::vector<int>& extra_ports,
                                               const std::optional<std::filesystem::path>& cgroup)>;
    StartOutcome start_system_wide(const system_wide::ModeResult& prepared,
                                   const std::filesystem::path& stored,
                                   const system_wide::Choice& choice, State& next,
                                   const RunCore& run);
    void turn_on_system_wide(const system_wide::Choice& choice, State& next);
    void keep_system_wide_off(const system_wide::ModeProblem& why, State& next);
    void follow_choices(const system_wide::Settings& chosen, State& next);
    static void watch_system_wide_ports(State& next);
    void watch_helper(const State& seen);
    // The kill switch (connection_kill_switch.cpp): the table blocked for the lost connection
    // `lost`; false when it cannot hold (the helper is gone or refused).
    bool block(const State& lost);
    // One restart attempt while blocked; the pause before the next.
    PeriodicWorker::Pause restart_step();
    void end_block_without_helper(State blocked);

    const events::Channel& events_;
    system_proxy::SystemProxy proxy_;
    Guarded<Xray> xray_;
    Guarded<Clash> clash_;
    system_wide::SystemWide system_wide_;  // changed under owner_ only

    // One change of the connection at a time; taken before XRAY or CLASH.
    std::mutex owner_;
    std::shared_future<void> stale_proxy_check_;  // set once, before any command runs

    mutable std::mutex state_mutex_;
    State state_;  // guarded by state_mutex_

    std::optional<PeriodicWorker> port_watch_;  // from watch() on
    std::optional<PeriodicWorker> restarts_;    // from watch() on: the kill switch's attempts
    int failed_restarts_ = 0;                   // under owner_: in a row, while blocked

    std::atomic<bool> watching_ = false;
    std::vector<std::function<void(bool reachable)>> checked_;  // set before watching
    bool closing_ = false;    // under owner_: the exit routine or the destructor has begun
    traffic::Meter traffic_;  // counts while a core serves, on its ports
    ReachWatch reach_;        // last: its thread ends before anything it reports into goes
};

}  // namespace kvq::connection
