// Who holds a loopback port: the kernel's socket tables (/proc/net/tcp, /proc/net/udp) give each
// socket's owner uid and inode, and /proc/PID/fd shows which processes hold that inode.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace kvq::netguard {

enum class SocketKind { TcpListening, UdpBound };

// The inodes of the sockets in a socket table's text that are bound to 127.0.0.1:port, owned by
// `uid`, and listening (TCP) or unconnected (UDP).
std::vector<unsigned long> loopback_socket_inodes(std::string_view table, SocketKind kind, int port,
                                                  uid_t uid);

// The unified (cgroup v2) hierarchy's path in a /proc/PID/cgroup text, without its leading
// '/': "" for the root, or false when the text has no "0::" line.
bool unified_cgroup(std::string_view proc_cgroup, std::string& path);

// True when a process in the cgroup `cgroup` holds the socket with inode `inode`.
bool held_from_cgroup(unsigned long inode, std::string_view cgroup);

// The whole text of a /proc or /sys file, or false.
bool read_small_file(const std::string& path, std::string& text);

}  // namespace kvq::netguard
