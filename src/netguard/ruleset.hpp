// The nftables table that sends one user's traffic through the core: its name and the text of
// the commands that make, replace and remove it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "netguard/request.hpp"

namespace kvq::netguard {

struct TableOwner {
    uid_t uid = 0;  // the user whose traffic is redirected
    // systemd-resolved's user, whose upstream DNS goes too when the request carries it
    std::optional<uid_t> resolver_uid;
};

// "kvq_netguard_UID": one table per user, so two users' helpers never touch each other's.
std::string table_name(uid_t uid);

// Commands that make the table with `flags owner` (the kernel removes it when the netlink socket
// that made it closes), replacing the one made earlier when `replace` is set, in one transaction.
std::string enable_commands(const TableOwner& owner, const EnableRequest& request, bool replace);

// Commands that replace the table made for `request` with the one that blocks instead of
// redirecting (see BlockRequest), in one transaction: no instant lets traffic out between the two.
std::string block_commands(const TableOwner& owner, const EnableRequest& request);

std::string disable_commands(uid_t uid);

}  // namespace kvq::netguard
