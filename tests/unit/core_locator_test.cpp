/*
 * Runs small shell scripts as cores to check how a version is read from a program, and changes
 * owners and modes on real files to check which programs and folders are trusted. CoreVersion
 * gives each test its own folder and a way to write a script into it; CoreLookup adds a core in a
 * subfolder whose surroundings a case can then spoil. The two subjects meet where the probe
 * refuses to run an untrusted file and where the PATH lookup skips one. Expected refusals are
 * compared by their text, so rewording a message means changing the tables here.
 */
#include "cores/core_locator.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "plumbing/trusted_file.hpp"

namespace {

const kvq::cores::CoreKind& xray() {
    return kvq::cores::core_kind(kvq::CoreMode::Xray);
}
const kvq::cores::CoreKind& mihomo() {
    return kvq::cores::core_kind(kvq::CoreMode::Clash);
}

// Owns one temporary folder per test. mkdtemp creates it with mode 0700, so scripts in it pass the
// trust check until a test loosens the folder's mode.
class CoreVersion : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvq-core-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Uses the same file name on each call, so a new body replaces the earlier one. The stream is
    // a temporary that closes at the end of its statement, so the script is complete before it is
    // made executable and run.
    std::filesystem::path script(const std::string& body) {
        const auto file = dir_ / "core";
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    }

    std::filesystem::path dir_;
};

TEST_F(CoreVersion, TheFirstLineOfWhatTheCoreSays) {
    struct Case {
        const char* label;
        const char* body;
        std::optional<std::string> version;
    };
    // The last two cases rule out waiting for the end of the output: yes never stops printing, and
    // the background sleep keeps the output open for 300 seconds after the shell has gone. In the
    // "not text" case, \377 is the byte 0xFF, which is never valid in UTF-8, and it comes back as
    // the replacement character U+FFFD.
    const std::vector<Case> cases = {
        {"first of several lines", "echo 'Xray 1.8.24 (Xray)'; echo second", "Xray 1.8.24 (Xray)"},
        {"carriage return dropped", "printf 'Mihomo v1\\r\\nnext\\n'", "Mihomo v1"},
        {"said on standard error", "echo 'v2 on stderr' >&2", "v2 on stderr"},
        {"not text", "printf 'v\\377\\n'", "v\xEF\xBF\xBD"},
        {"says nothing", "exit 0", std::nullopt},
        {"prints endlessly", "exec yes", "y"},
        {"leaves a child holding its output", "echo v3; sleep 300 &", "v3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(kvq::cores::core_version(xray(), script(c.body)), c.version);
    }
}

TEST_F(CoreVersion, EachCoreIsAskedInItsOwnWords) {
    // "$*" joins the arguments with spaces, so the version read back is exactly the arguments the
    // probe passed.
    const auto core = script("echo \"$*\"");
    EXPECT_EQ(kvq::cores::core_version(xray(), core), "version");
    EXPECT_EQ(kvq::cores::core_version(mihomo(), core), "-v");
}

TEST_F(CoreVersion, NothingTheCoreStartedOutlivesTheProbe) {
    const auto pid_file = dir_ / "child";
    // The child's own output goes to /dev/null, so it cannot delay the reading of v4. Its pid is
    // written before v4 is printed, so the file is filled by the time the answer arrives.
    EXPECT_EQ(kvq::cores::core_version(xray(), script("sleep 300 >/dev/null 2>&1 & echo $! > '" +
                                                      pid_file.string() + "'; echo v4")),
              "v4");
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    bool gone = false;
    // Looks up to 100 times, 20 ms apart, so the child has about two seconds to disappear.
    for (int i = 0; i < 100 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string ignored, state;
        // The third field of the stat line is the state; splitting at spaces works because the
        // name, sleep, contains none. A failed read means the process is gone, and Z means it is
        // dead but not yet reaped, which counts as gone too.
        gone = !(stat >> ignored >> ignored >> state) || state == "Z";
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

TEST_F(CoreVersion, ACoreThatHangsIsGivenUpOnQuickly) {
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(kvq::cores::core_version(mihomo(), script("exec sleep 30")), std::nullopt);
    // The limit lies well below the script's 30 seconds, so the test cannot pass by waiting for
    // the sleep to end.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

// The probe runs only what the lookup would use: another user could swap an untrusted file for a
// program of their own between the check and the run.
TEST_F(CoreVersion, OnlyAFileTheLookupTrustsIsRun) {
    // The script creates this file when it runs, which tells a core that was never started from
    // one whose answer was thrown away.
    const auto ran = dir_ / "ran";
    const auto core = script("touch '" + ran.string() + "'; echo v5");
    std::filesystem::permissions(dir_, std::filesystem::perms(0777));
    EXPECT_EQ(kvq::cores::core_version(xray(), core), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(ran));
    // Only the folder's mode changes between the two calls, so it alone explains the refusal.
    std::filesystem::permissions(dir_, std::filesystem::perms(0700));
    EXPECT_EQ(kvq::cores::core_version(xray(), core), "v5");
}

// A core another user could have put or changed is never run: it would get the credentials.
class CoreLookup : public CoreVersion {
  protected:
    // The table below spells this uid out in an expected message, so the two have to change
    // together.
    static constexpr uid_t kOtherUser = 65534;

    // Sets the modes explicitly because those of newly created files and folders depend on the
    // umask, and a group write bit alone is enough for a refusal.
    std::filesystem::path core_in(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        std::ofstream(folder / "kvq-test-core") << "#!/bin/sh\n";
        std::filesystem::permissions(folder / "kvq-test-core", std::filesystem::perms(0755));
        return folder / "kvq-test-core";
    }
};

TEST_F(CoreLookup, OnlyFilesNoOtherUserCanChangeAreUsed) {
    namespace fs = std::filesystem;
    using Change = std::function<bool(const fs::path& core)>;  // false: cannot be made here
    const auto mode = [](const fs::path& p, unsigned m) {
        fs::permissions(p, fs::perms(m));
        return true;
    };
    // Giving a file away needs root, so elsewhere this returns false and the case is skipped. The
    // group argument of -1 leaves the group as it is.
    const auto owner = [](const fs::path& p) { return ::chown(p.c_str(), kOtherUser, -1) == 0; };
    struct Case {
        const char* label;
        Change change;
        std::optional<std::string> reason;  // the start of it
    };
    // The sticky bit in 01777 stops users from renaming or removing each other's files, so that
    // folder is accepted while plain 0777 is not. 0757 gives write access to others and 0775 to
    // the group, and either one is refused.
    const std::vector<Case> cases = {
        {"ours, in folders of ours", [](const fs::path&) { return true; }, std::nullopt},
        {"in an open folder with the sticky bit, like /tmp",
         [&](const fs::path& c) { return mode(c.parent_path(), 01777); }, std::nullopt},
        {"another user's file", [&](const fs::path& c) { return owner(c); },
         "it belongs to another user (uid 65534)"},
        {"a file others can write", [&](const fs::path& c) { return mode(c, 0757); },
         "other users can change it"},
        {"a file its group can write", [&](const fs::path& c) { return mode(c, 0775); },
         "other users can change it"},
        {"in an open folder", [&](const fs::path& c) { return mode(c.parent_path(), 0777); },
         "other users can write to its folder"},
        {"under an open folder further up",
         [&](const fs::path& c) { return mode(c.parent_path().parent_path(), 0770); },
         "other users can write to its folder"},
        {"in another user's folder", [&](const fs::path& c) { return owner(c.parent_path()); },
         "its folder"},
        {"through a link into an open folder",
         [&](const fs::path& c) {
             // The core's path stays the same, but its folder is now a link. The expected reason
             // names the folder the link leads to, not the link.
             fs::rename(c.parent_path(), dir_ / "open");
             fs::create_directory_symlink(dir_ / "open", c.parent_path());
             return mode(dir_ / "open", 0777);
         },
         "other users can write to its folder " + (dir_ / "open").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // remove_all deletes a link itself and not what it points to, so "open" has to be removed
        // separately before the next case can use that name.
        fs::remove_all(dir_ / "up");
        fs::remove_all(dir_ / "open");
        const auto core = core_in(dir_ / "up" / "bin");
        if (!c.change(core)) {
            std::cout << "skipped here (not root): " << c.label << "\n";
            continue;
        }
        const auto reason = kvq::untrusted_reason(core);
        EXPECT_EQ(reason.has_value(), c.reason.has_value()) << reason.value_or("");
        if (reason && c.reason) {
            // rfind with position 0 can match only at the start, so this is a prefix test: the
            // expected text may stop before the path or other detail.
            EXPECT_EQ(reason->rfind(*c.reason, 0), 0u) << *reason;
        }
    }
}

// A folder is trusted exactly when the files put in it would be, and a refusal names the folder
// at fault, where a link leads.
TEST_F(CoreLookup, AFolderIsTrustedAsTheFilesPutInIt) {
    namespace fs = std::filesystem;
    struct Case {
        const char* label;
        std::function<void(const fs::path& folder)> change;
        std::optional<std::string> reason;
    };
    // Fixed before the table because the expected messages contain this path, and they are
    // compared in full here.
    const fs::path folder = dir_ / "up" / "bin";
    const std::vector<Case> cases = {
        {"ours", [](const fs::path&) {}, std::nullopt},
        {"open", [](const fs::path& f) { fs::permissions(f, fs::perms(0777)); },
         "other users can write to " + folder.string()},
        {"under an open folder",
         [](const fs::path& f) { fs::permissions(f.parent_path(), fs::perms(0770)); },
         "other users can write to " + folder.parent_path().string()},
        {"a link to an open folder",
         [&](const fs::path& f) {
             fs::rename(f, dir_ / "open");
             fs::create_directory_symlink(dir_ / "open", f);
             fs::permissions(dir_ / "open", fs::perms(0777));
         },
         "other users can write to " + (dir_ / "open").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir_ / "up");
        fs::remove_all(dir_ / "open");
        const auto core = core_in(folder);
        c.change(folder);
        // Both questions are asked about the same state: when the folder is refused, so must be
        // the core inside it, though that file's own mode is fine.
        EXPECT_EQ(kvq::untrusted_folder_reason(folder), c.reason);
        EXPECT_EQ(kvq::untrusted_reason(core).has_value(), c.reason.has_value());
    }
    const auto missing = kvq::untrusted_folder_reason(dir_ / "none");
    ASSERT_TRUE(missing);
    // Only the text up to the colon is compared; what follows it is left open.
    EXPECT_EQ(missing->rfind((dir_ / "none").string() + " cannot be examined: ", 0), 0u);
}

// The lookup passes over a planted core to the next place and says why it did.
TEST_F(CoreLookup, APlantedCoreIsSkippedForTheNextPlace) {
    // This folder comes first in PATH, so without the trust check its core would be the one found.
    const auto planted = core_in(dir_ / "open");
    std::filesystem::permissions(dir_ / "open", std::filesystem::perms(0777));
    const auto good = core_in(dir_ / "good");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", ((dir_ / "open").string() + ":" + (dir_ / "good").string()).c_str(), 1);
    const kvq::cores::CoreLocation location = kvq::cores::CoreLocator().find("kvq-test-core");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(location.found, good);
    ASSERT_EQ(location.skipped.size(), 1u);
    EXPECT_EQ(location.skipped[0].file, planted);
    EXPECT_EQ(location.skipped[0].reason,
              "other users can write to its folder " + (dir_ / "open").string());
}

}  // namespace
