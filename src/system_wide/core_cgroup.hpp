// The proxy core's own cgroup while all programs go through the VPN: a folder `kvq-core` inside
// the program's own cgroup (v2). The helper's table leaves the sockets of this cgroup alone, so
// the core's own connections (to the server, its own lookups) never loop back into it. Where
// systemd delegates the user's manager subtree, the program's cgroup is the user's: the user may
// make the folder and put the core there, and no other user can put a process into it (its
// cgroup.procs belongs to the user, and moving a process needs write access there).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "plumbing/result.hpp"

namespace kvq::system_wide {

// Where the cgroups are read; tests point them at prepared folders.
struct CgroupPlaces {
    std::filesystem::path root = "/sys/fs/cgroup";  // the cgroup v2 hierarchy
    std::filesystem::path self = "/proc/self/cgroup";
    bool check_filesystem = true;  // that `root` is a cgroup2 mount
};

inline constexpr const char* kCoreCgroupName = "kvq-core";

class CoreCgroup {
  public:
    // Makes the folder (or finds the one a run before left empty); a problem with the reason, as
    // one sentence for the user.
    static Result<CoreCgroup> make(const CgroupPlaces& places = {});

    // Why the folder could not be made here, found without making it; nothing when it can.
    static std::optional<std::string> unavailable(const CgroupPlaces& places = {});

    CoreCgroup(CoreCgroup&& other) noexcept;
    CoreCgroup& operator=(CoreCgroup&&) = delete;
    CoreCgroup(const CoreCgroup&) = delete;
    ~CoreCgroup();  // removes the folder once no process is left in it

    const std::filesystem::path& folder() const { return folder_; }
    // The path below the root, as the helper takes it ("user.slice/.../kvq-core").
    const std::string& relative() const { return relative_; }

  private:
    CoreCgroup(std::filesystem::path folder, std::string relative)
        : folder_(std::move(folder)), relative_(std::move(relative)) {}
    std::filesystem::path folder_;
    std::string relative_;
};

}  // namespace kvq::system_wide
