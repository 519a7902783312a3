/*
 * Finds out who listens on a port by matching socket inodes: one side lists the inodes listening
 * on the port, the other the inodes a process has open under /proc. holder_of() joins the two, and
 * searches the other processes for a name only when the asked one holds none of the sockets. The
 * listening side comes from the kernel's socket list, or from the text tables in /proc/net when
 * that list fails. Nothing is kept between calls, so an answer is true only for the moment it was
 * read.
 */
#include "connection/listeners.hpp"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "plumbing/tcp_diag.hpp"

namespace kvq::listeners {
namespace {

// The kernel prints the socket state in hex: 0A is 10, TCP_LISTEN.
constexpr const char* kListenState = "0A";

// The whole text must be hex digits: "1F90" gives 8080, while an empty text or one with trailing
// characters gives nothing.
std::optional<long> hex_number(std::string_view text) {
    long value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (failure != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Local addresses (as /proc/net/tcp and tcp6 print them) that take connections to 127.0.0.1:
// 127.0.0.1 itself and the any-address, in IPv4 and IPv4-mapped IPv6 form, and IPv6's any-address.
// A listener on [::1] or 127.0.0.2 shares the port number but never sees our traffic.
bool receives_loopback_v4(std::string_view address) {
    return address == "0100007F" || address == "00000000" ||
           address == "00000000000000000000000000000000" ||
           address == "0000000000000000FFFF00000100007F" ||
           address == "0000000000000000FFFF000000000000";
}

// The same rule for the socket list, where addresses are raw bytes in network order: 127 comes
// first, and no byte order of the machine plays a part.
bool receives_loopback_v4(const tcp_diag::TcpSocket& socket) {
    static constexpr std::array<std::uint8_t, 4> kLoopback{127, 0, 0, 1};
    static constexpr std::array<std::uint8_t, 4> kAny{0, 0, 0, 0};
    const auto& address = socket.local_address;
    const auto v4_is = [](const std::uint8_t* bytes, const std::array<std::uint8_t, 4>& want) {
        return std::equal(want.begin(), want.end(), bytes);
    };
    if (socket.family == AF_INET)
        return v4_is(address.data(), kLoopback) || v4_is(address.data(), kAny);
    static constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    const bool any6 = std::all_of(address.begin(), address.end(), [](auto b) { return b == 0; });
    // A mapped address is 12 fixed bytes followed by the IPv4 address, hence the offset of 12
    // below.
    const bool mapped = std::equal(kMapped.begin(), kMapped.end(), address.begin());
    return any6 ||
           (mapped && (v4_is(address.data() + 12, kLoopback) || v4_is(address.data() + 12, kAny)));
}

// Adds to what `inodes` already holds, so both tables can fill one set. A table that cannot be
// opened adds nothing.
void add_listening(const char* table, int port, std::set<unsigned long>& inodes) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the header
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        const auto colon = local.rfind(':');
        if (state != kListenState || colon == std::string::npos ||
            !receives_loopback_v4(std::string_view(local).substr(0, colon)))
            continue;
        // A port that does not parse is an empty optional, which equals no number, so the row is
        // passed over.
        if (hex_number(local.substr(colon + 1)) == port)
            inodes.insert(inode);
    }
}

// "socket:[12345]" -> 12345
std::optional<unsigned long> socket_inode(const std::string& link) {
    constexpr std::string_view prefix = "socket:[";
    // The prefix test comes first because back() must not be called on an empty link, which is
    // what read_link() gives on failure.
    if (link.rfind(prefix, 0) != 0 || link.back() != ']')
        return std::nullopt;
    // For "socket:[12345]" that is 14 characters less 8 for the prefix and 1 for the bracket: 5
    // digits.
    const std::string_view digits(link.data() + prefix.size(), link.size() - prefix.size() - 1);
    unsigned long inode = 0;
    const auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), inode);
    if (failure != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return inode;
}

std::string read_link(const std::string& path) {
    std::array<char, PATH_MAX> target{};
    // readlink() adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
    return length > 0 ? std::string(target.data(), std::size_t(length)) : std::string();
}

// Calls `visit` with each all-digit name until it returns false. This passes over "." and ".."
// and, in /proc, entries such as "self". A folder that cannot be opened gives no visits.
template <class Visit>
void each_numeric_entry(const std::string& folder, Visit visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
            !visit(name))
            break;
    }
    ::closedir(dir);
}

// Without extra rights, the descriptors of other users' processes cannot be read, so a port held
// by one of them may yield no name.
std::optional<std::string> program_holding(const std::set<unsigned long>& inodes) {
    std::optional<std::string> found;
    each_numeric_entry("/proc", [&](const std::string& pid) {
        // Only all-digit names reach here.
        for (unsigned long inode : sockets_of(pid_t(std::atol(pid.c_str())))) {
            if (inodes.count(inode)) {
                std::ifstream comm("/proc/" + pid + "/comm");
                std::string name;
                if (std::getline(comm, name) && !name.empty())
                    found = name;
                // The holder is found, so the walk ends even if its name could not be read.
                return false;
            }
        }
        return true;
    });
    return found;
}

}  // namespace

std::set<unsigned long> listening_on(int port) {
    std::set<unsigned long> inodes;
    // The kernel's socket list, asked for listening sockets alone, skips the connections that
    // /proc/net/tcp walks through on every read: this runs every second while connected.
    const auto listed = tcp_diag::each_socket(tcp_diag::kListening, false, [&](const auto& socket) {
        if (socket.local_port == port && receives_loopback_v4(socket))
            inodes.insert(socket.inode);
    });
    // If the list fails partway, the inodes found so far stay; the set absorbs those the tables
    // give again.
    if (listed)
        return inodes;
    add_listening("/proc/net/tcp", port, inodes);
    add_listening("/proc/net/tcp6", port, inodes);
    return inodes;
}

std::set<unsigned long> sockets_of(pid_t pid) {
    std::set<unsigned long> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    each_numeric_entry(folder, [&](const std::string& fd) {
        if (auto inode = socket_inode(read_link(folder + "/" + fd)))
            inodes.insert(*inode);
        return true;
    });
    return inodes;
}

Holder holder_of(int port, pid_t pid) {
    const auto listening = listening_on(port);
    if (listening.empty())
        return {};
    // One shared inode is enough: the port counts as held by `pid` even if other processes have
    // the socket open too.
    for (unsigned long inode : sockets_of(pid)) {
        if (listening.count(inode))
            return {true, true, std::nullopt};
    }
    return {true, false, program_holding(listening)};
}

}  // namespace kvq::listeners
