/*
 * Turns the kernel's text under /proc into an answer about who holds a loopback port. A socket
 * table is cut into lines and words to yield inodes; each inode is then looked for as a
 * "socket:[N]" link among the open descriptors of running processes, and the holder's cgroup must
 * match too. The table and cgroup parsers work on text passed in and open nothing themselves.
 */
#include "netguard/proc_sockets.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <memory>

namespace kvq::netguard {
namespace {

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t end = line.find(' ', at);
        if (at < line.size())
            out.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return out;
}

template <typename Number>
bool parse_number(std::string_view text, Number& value, int base) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character it can't use, so the end check is what refuses
    // "12x"; a number too large for the type comes back as an error.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "0100007F:1F90": the address as the kernel prints it (its native-order value) and the port.
bool is_loopback_address(std::string_view local, int port) {
    const std::size_t colon = local.find(':');
    std::uint32_t address = 0;
    int bound_port = 0;
    return colon == 8 && parse_number(local.substr(0, 8), address, 16) &&
           parse_number(local.substr(9), bound_port, 16) && address == htonl(INADDR_LOOPBACK) &&
           bound_port == port;
}

}  // namespace

std::vector<unsigned long> loopback_socket_inodes(std::string_view table, SocketKind kind, int port,
                                                  uid_t uid) {
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
    const std::string_view wanted_state = kind == SocketKind::TcpListening ? "0A" : "07";
    std::vector<unsigned long> inodes;
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = table.find('\n', start);
        if (end == std::string_view::npos)
            end = table.size();
        const auto fields = words(table.substr(start, end - start));
        start = end + 1;
        uid_t owner = 0;
        unsigned long inode = 0;
        // The size test must stay first, as it makes the indexing after it valid. The table's
        // heading drops out here because its "local_address" has no colon.
        if (fields.size() < 10 || !is_loopback_address(fields[1], port) ||
            fields[3] != wanted_state || !parse_number(fields[7], owner, 10) || owner != uid ||
            !parse_number(fields[9], inode, 10) || inode == 0)
            continue;
        inodes.push_back(inode);
    }
    return inodes;
}

bool unified_cgroup(std::string_view proc_cgroup, std::string& path) {
    std::size_t start = 0;
    while (start < proc_cgroup.size()) {
        std::size_t end = proc_cgroup.find('\n', start);
        if (end == std::string_view::npos)
            end = proc_cgroup.size();
        const std::string_view line = proc_cgroup.substr(start, end - start);
        // "0::/user.slice/a.scope" gives "user.slice/a.scope"; `path` is left untouched when no
        // line matches.
        if (line.substr(0, 4) == "0::/") {
            path = std::string(line.substr(4));
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool read_small_file(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 20))
        text.append(buffer, std::size_t(count));
    close(fd);
    // Only end of file leaves 0 here: a read error leaves -1, and stopping at the 1 MiB cap leaves
    // a positive count, so cut-off text counts as failure.
    return count == 0;
}

namespace {

bool process_holds(const std::string& pid, const std::string& wanted_link) {
    const std::string fd_folder = "/proc/" + pid + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir(fd_folder.c_str()), closedir);
    if (!fds)
        return false;
    char link[64];
    while (const dirent* entry = readdir(fds.get())) {
        const std::string fd_path = fd_folder + "/" + entry->d_name;
        const ssize_t length = readlink(fd_path.c_str(), link, sizeof link);
        // readlink adds no terminator, hence the explicit length. The wanted link takes at most 29
        // bytes, so a target cut at 64 can't match by accident; "." and ".." are not links and
        // give -1.
        if (length > 0 && std::string_view(link, std::size_t(length)) == wanted_link)
            return true;
    }
    return false;
}

bool is_number(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// The cgroup must match exactly, so a holder in a child cgroup doesn't count. Several processes
// can share one socket, so the search goes on past a holder in another cgroup.
bool held_from_cgroup(unsigned long inode, std::string_view cgroup) {
    const std::string wanted_link = "socket:[" + std::to_string(inode) + "]";
    std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
    if (!processes)
        return false;
    while (const dirent* entry = readdir(processes.get())) {
        const std::string pid = entry->d_name;
        if (!is_number(pid) || !process_holds(pid, wanted_link))
            continue;
        std::string text, path;
        if (read_small_file("/proc/" + pid + "/cgroup", text) && unified_cgroup(text, path) &&
            path == cgroup)
            return true;
    }
    return false;
}

}  // namespace kvq::netguard
