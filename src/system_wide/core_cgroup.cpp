/*
 * Works out where the proxy core's cgroup folder belongs, makes it, and removes it when its owner
 * goes. Both static entry points start with find_place, which refuses a place by returning nothing
 * and leaving a whole sentence in the caller's string. One of them stops there and reports that
 * sentence; the other goes on to make the folder and check who owns it. The object it returns then
 * owns the folder until destruction.
 */
#include "system_wide/core_cgroup.hpp"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "netguard/request.hpp"
#include "system_wide/running_config.hpp"

namespace kvq::system_wide {
namespace {

constexpr const char* kNeedsOwnCgroup =
    "The system-wide mode needs a cgroup of your own for the proxy core, and KVQ VPN's cgroup ";

// The program's cgroup in the unified hierarchy: the "0::PATH" line of /proc/self/cgroup.
std::optional<std::string> own_cgroup(const std::filesystem::path& self) {
    // A file that cannot be opened ends the loop at once and gives nothing, the same as a file
    // without the line.
    std::ifstream in(self);
    std::string line;
    while (std::getline(in, line)) {
        // The leading slash goes too: "0::/user.slice/a" gives "user.slice/a". An absolute path on
        // the right of `places.root / *own` would replace the root.
        if (line.rfind("0::/", 0) == 0)
            return line.substr(4);
    }
    return std::nullopt;
}

// The helper takes only plain names: the path must read back in a request.
bool helper_takes(const std::string& relative) {
    // Formatting and parsing back applies the helper's own rules for names, so they need no second
    // copy here.
    const netguard::EnableRequest request{kRedirectPort, kDnsPort, relative, false};
    return netguard::parse_request(netguard::format_request(request)).ok();
}

struct Place {
    std::filesystem::path folder;
    std::string relative;
};

// Where the core's folder goes, or the reason it cannot go anywhere.
std::optional<Place> find_place(const CgroupPlaces& places, std::string& error) {
    struct statfs fs {};
    // With check_filesystem off, statfs is not called and `root` may be an ordinary folder.
    if (places.check_filesystem &&
        (statfs(places.root.c_str(), &fs) != 0 || fs.f_type != CGROUP2_SUPER_MAGIC)) {
        error = "The system-wide mode needs the unified cgroup hierarchy (cgroup v2) at " +
                places.root.string() + ".";
        return std::nullopt;
    }
    const auto own = own_cgroup(places.self);
    if (!own) {
        error =
            "The system-wide mode needs the unified cgroup hierarchy (cgroup v2), and KVQ "
            "VPN is in none.";
        return std::nullopt;
    }
    const std::filesystem::path own_folder = places.root / *own;
    // An empty path comes from "0::/", the root cgroup, and is refused even when it is writable.
    // Making an entry in a folder needs both write and search permission.
    if (own->empty() || access(own_folder.c_str(), W_OK | X_OK) != 0) {
        error = std::string(kNeedsOwnCgroup) + "(/" + *own + ") is not yours.";
        return std::nullopt;
    }
    Place place{own_folder / kCoreCgroupName, *own + "/" + kCoreCgroupName};
    if (!helper_takes(place.relative)) {
        error =
            std::string(kNeedsOwnCgroup) + "has a name the helper does not take (/" + *own + ").";
        return std::nullopt;
    }
    return place;
}

}  // namespace

std::optional<std::string> CoreCgroup::unavailable(const CgroupPlaces& places) {
    std::string error;
    if (!find_place(places, error))
        return error;
    return std::nullopt;
}

Result<CoreCgroup> CoreCgroup::make(const CgroupPlaces& places) {
    std::string error;
    auto place = find_place(places, error);
    if (!place)
        return fail(error);
    // EEXIST also comes back for a file or a symbolic link of that name, so the check below has to
    // follow.
    if (mkdir(place->folder.c_str(), 0755) != 0 && errno != EEXIST)
        return fail(std::string(kNeedsOwnCgroup) +
                    "refused a folder for it: " + std::strerror(errno) + ".");
    // A folder found there must be ours, or the helper refuses it.
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR here.
    if (lstat(place->folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid())
        return fail(std::string(kNeedsOwnCgroup) + "holds a " + kCoreCgroupName +
                    " folder that is not yours.");
    return CoreCgroup(std::move(place->folder), std::move(place->relative));
}

CoreCgroup::CoreCgroup(CoreCgroup&& other) noexcept
    : folder_(std::move(other.folder_)), relative_(std::move(other.relative_)) {
    // A moved-from path may still hold text. Left in place, it would make the other object's
    // destructor remove the folder this one now owns.
    other.folder_.clear();
}

CoreCgroup::~CoreCgroup() {
    if (!folder_.empty())
        rmdir(folder_.c_str());  // fails while a core is still leaving: the next run reuses it
}

}  // namespace kvq::system_wide
