// One user's guard: answers each request line, checking an enable against what the calling user
// really runs before its table is applied. The table itself is applied through `Apply`
// (libnftables in the helper), so this part needs no privilege to be tested.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plumbing/result.hpp"

#include "netguard/proc_sockets.hpp"
#include "netguard/ruleset.hpp"

namespace kvq::netguard {

// Where the checks read the system; tests point them at prepared files.
struct SystemView {
    std::string proc_net = "/proc/net";
    std::string cgroup_root = "/sys/fs/cgroup";
    // True when a process in the cgroup holds the socket inode.
    std::function<bool(unsigned long inode, std::string_view cgroup)> held_from_cgroup;
};

SystemView live_system();

class Guard {
  public:
    // Runs nftables commands; a problem with the reason when they were not applied.
    using Apply = std::function<Result<void>(const std::string& commands)>;

    // `resolver_consented`: the helper was started under the action that asks the administrator,
    // so an enable may carry systemd-resolved's lookups.
    Guard(TableOwner owner, bool resolver_consented, Apply apply, SystemView system);

    // "ok", or "error " and the reason; nothing is changed by a request that is refused.
    std::string answer(std::string_view line, bool too_long);

  private:
    Result<void> apply(const Request& request);
    Result<void> check_enable(const EnableRequest& request) const;
    bool held_on_loopback(const std::string& table, SocketKind kind, int port,
                          const std::string& cgroup) const;

    TableOwner owner_;
    bool resolver_consented_;
    Apply apply_;
    SystemView system_;
    std::optional<EnableRequest> enabled_;  // the table in place was made for it
    bool blocked_ = false;                  // and now blocks instead of redirecting
};

}  // namespace kvq::netguard
