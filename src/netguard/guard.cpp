#include "netguard/guard.hpp"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace kvq::netguard {

SystemView live_system() {
    SystemView system;
    system.held_from_cgroup = held_from_cgroup;
    return system;
}

Guard::Guard(TableOwner owner, bool resolver_consented, Apply apply, SystemView system)
    : owner_(owner),
      resolver_consented_(resolver_consented),
      apply_(std::move(apply)),
      system_(std::move(system)) {}

bool Guard::held_on_loopback(const std::string& table, SocketKind kind, int port,
                             const std::string& cgroup) const {
    std::string text;
    if (!read_small_file(system_.proc_net + "/" + table, text))
        return false;
    for (unsigned long inode : loopback_socket_inodes(text, kind, port, owner_.uid))
        if (system_.held_from_cgroup(inode, cgroup))
            return true;
    return false;
}

// The core's cgroup must be the caller's own (as systemd delegates a user's part of the tree),
// and the core in it must hold both ports on 127.0.0.1 as the caller: then the exemption can
// only ever let the caller's own processes out directly, and the core's own traffic never loops
// back into it.
Result<void> Guard::check_enable(const EnableRequest& request) const {
    // systemd-resolved asks on behalf of every user: the caller alone cannot agree to that.
    if (request.carry_resolved && !resolver_consented_)
        return fail({}, "carrying systemd-resolved's lookups needs the administrator's consent");
    struct statfs filesystem {};
    if (statfs(system_.cgroup_root.c_str(), &filesystem) != 0 ||
        filesystem.f_type != CGROUP2_SUPER_MAGIC)
        return fail({}, "no cgroup v2 hierarchy at " + system_.cgroup_root);
    struct stat folder {};
    if (lstat((system_.cgroup_root + "/" + request.cgroup).c_str(), &folder) != 0 ||
        !S_ISDIR(folder.st_mode) || folder.st_uid != owner_.uid)
        return fail({}, "the cgroup is not the caller's");
    if (!held_on_loopback("tcp", SocketKind::TcpListening, request.redirect_port, request.cgroup))
        return fail({}, "the redirect port is not the caller's core's");
    if (!held_on_loopback("udp", SocketKind::UdpBound, request.dns_port, request.cgroup) ||
        !held_on_loopback("tcp", SocketKind::TcpListening, request.dns_port, request.cgroup))
        return fail({}, "the dns port is not the caller's core's");
    return {};
}

// Each request replaces the table in place in one transaction, so that no instant between two
// tables lets traffic out directly.
Result<void> Guard::apply(const Request& request) {
    if (std::holds_alternative<DisableRequest>(request)) {
        if (enabled_) {
            if (Result<void> applied = apply_(disable_commands(owner_.uid)); !applied)
                return applied;
        }
        enabled_.reset();
        blocked_ = false;
        return {};
    }
    if (std::holds_alternative<BlockRequest>(request)) {
        if (!enabled_)
            return fail({}, "nothing to block: no table is in place");
        if (blocked_)
            return {};
        if (Result<void> applied = apply_(block_commands(owner_, *enabled_)); !applied)
            return applied;
        blocked_ = true;
        return {};
    }
    const auto& enable = std::get<EnableRequest>(request);
    Result<void> done = check_enable(enable);
    if (done)
        done = apply_(enable_commands(owner_, enable, enabled_.has_value()));
    if (!done)
        return done;
    enabled_ = enable;
    blocked_ = false;
    return {};
}

std::string Guard::answer(std::string_view line, bool too_long) {
    if (too_long)
        return "error request too long";
    const Result<Request> request = parse_request(line);
    if (!request)
        return "error " + request.problem().log;
    if (const Result<void> done = apply(*request); !done)
        return "error " + done.problem().log;
    return "ok";
}

}  // namespace kvq::netguard
