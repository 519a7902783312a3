// Who listens on a local TCP port, read from /proc (this network namespace): whether a given
// process holds the listening socket, and which program does when another one holds it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>

namespace kvq::listeners {

// The inodes of the sockets listening on `port` that take connections to 127.0.0.1 (bound to it
// or to the any-address, IPv4 or IPv6).
std::set<unsigned long> listening_on(int port);

// The inodes of the sockets `pid` has open; empty when it cannot be read.
std::set<unsigned long> sockets_of(pid_t pid);

// What holds a listening socket on `port`, if anything does.
struct Holder {
    bool held = false;                // some socket listens on the port
    bool held_by_pid = false;         // ... and it belongs to the process asked about
    std::optional<std::string> name;  // the other holder's program name, when it can be read
};
Holder holder_of(int port, pid_t pid);

}  // namespace kvq::listeners
