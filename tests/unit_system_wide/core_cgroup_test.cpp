// The core's cgroup folder, against prepared folders standing in for /sys/fs/cgroup and
// /proc/self/cgroup.
#include "system_wide/core_cgroup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using kvq::system_wide::CgroupPlaces;
using kvq::system_wide::CoreCgroup;

namespace {

struct World {
    // Must stay declared before `places`, whose paths are built from it. The process id keeps test
    // processes that run at the same time apart, but two Worlds in one process share the folder
    // and must not overlap.
    fs::path top = fs::temp_directory_path() / ("kvq-cgroup-" + std::to_string(getpid()));
    // The false turns off the file system check, which an ordinary temporary folder could not
    // pass.
    CgroupPlaces places{top / "root", top / "self", false};

    explicit World(const std::string& self_text) {
        // Also creates `top`, without which the self file on the next line could not be opened.
        fs::create_directories(places.root / "user.slice/app.scope");
        std::ofstream(places.self) << self_text;
    }
    ~World() { fs::remove_all(top); }
};

}  // namespace

TEST(CoreCgroup, MakesItsFolderInsideTheProgramsOwnCgroup) {
    // The line starting with 0:: is the cgroup v2 entry; the named v1 hierarchy before it must be
    // passed over.
    World world("1:name=systemd:/elsewhere\n0::/user.slice/app.scope\n");
    EXPECT_EQ(CoreCgroup::unavailable(world.places), std::nullopt);
    {
        // The inner scope ends both handles, so the check after it sees what their destruction
        // leaves behind.
        auto made = CoreCgroup::make(world.places);
        ASSERT_TRUE(made) << made.problem().sentence;
        EXPECT_EQ(made->relative(), "user.slice/app.scope/kvq-core");
        EXPECT_TRUE(fs::is_directory(world.places.root / "user.slice/app.scope/kvq-core"));
        // A folder left by an earlier run is used again.
        auto again = CoreCgroup::make(world.places);
        ASSERT_TRUE(again) << again.problem().sentence;
    }
    EXPECT_FALSE(fs::exists(world.places.root / "user.slice/app.scope/kvq-core"));
}

TEST(CoreCgroup, SaysWhyThereIsNoPlace) {
    struct Case {
        const char* self;
        const char* reason_part;
    };
    const Case cases[] = {
        {"1:name=systemd:/user.slice\n", "KVQ VPN is in none"},
        {"0::/\n", "is not yours"},                       // the root: only root may use it
        {"0::/user.slice/gone.scope\n", "is not yours"},  // no such folder
        {"0::/user.slice/app\\x2dkvq.scope\n", "a name the helper does not take"},
    };
    for (const auto& c : cases) {
        // Built anew in each round and removed at its end, since every World here uses the same
        // path.
        World world(c.self);
        // The folder with the literal \x2d in its name does exist, so the last row is refused for
        // the name and not for a missing folder.
        fs::create_directories(world.places.root / "user.slice/app\\x2dkvq.scope");
        const auto reason = CoreCgroup::unavailable(world.places);
        ASSERT_TRUE(reason) << c.self;
        EXPECT_NE(reason->find(c.reason_part), std::string::npos) << *reason;
        const auto refused = CoreCgroup::make(world.places);
        ASSERT_FALSE(refused);
        // Both entry points have to give the same reason, so asking beforehand and trying lead to
        // the same message.
        EXPECT_EQ(refused.problem().sentence, *reason);
    }
    // A real /sys/fs/cgroup that is not cgroup v2 is named as such.
    World world("0::/user.slice/app.scope\n");
    // The cgroup folder exists and its name is acceptable, so the file system check is the one
    // thing left that can refuse.
    CgroupPlaces checked = world.places;
    checked.check_filesystem = true;
    const auto reason = CoreCgroup::unavailable(checked);
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->find("cgroup v2"), std::string::npos);
}
