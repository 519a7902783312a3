// The data folder under odd or hostile conditions at start-up: links and wide permissions where
// the program keeps its files, and things other than a file where the day log goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "app/instance_lock.hpp"
#include "app/setup.hpp"
#include "dispatch_helpers.hpp"
#include "plumbing/logger.hpp"
#include "temp_app.hpp"

using kvq::testing::invoke;
using kvq::testing::TempApp;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLink = "trojan://secret@h.example.net:443?security=tls#H";

// Follows links, so for a linked folder this is the mode of its target. The zeroed struct makes a
// path that cannot be examined read as mode 0, which no expected 0700 matches.
int mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// A temporary root with XDG_DATA_HOME pointing at it, prepared by the test before start-up runs.
class DataFolderAtStart : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a modifiable
        // string of its own.
        std::string pattern = (fs::temp_directory_path() / "kvq-start-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        fs::create_directories(root_ / "data");
        fs::create_directories(root_ / "elsewhere");
    }
    // The log is closed while its folder still exists. Removal reports into an error code, because
    // a throw here would be counted as a failure of the test.
    void TearDown() override {
        kvq::log::close();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path dir() const { return root_ / "data" / "com.kvq.dev"; }
    fs::path elsewhere() const { return root_ / "elsewhere"; }
    fs::path day_log() const { return dir() / kvq::day_log_name(); }

    // Runs start-up and turns its result round: nothing means success, so ASSERT_FALSE(start())
    // reads as "no error". On success the context is also made the current one, which invoke()
    // needs to dispatch its commands.
    std::optional<kvq::SetupError> start() {
        kvq::SetupError failure;
        // On a repeated start the new context is built first; the previous one is destroyed only
        // by this assignment.
        context_ = kvq::setup(failure);
        if (!context_)
            return failure;
        kvq::testing::current_context() = context_.get();
        return std::nullopt;
    }

  private:
    fs::path root_;
    std::unique_ptr<kvq::AppContext> context_;
};

}  // namespace

// The file behind the link tells two outcomes apart: removing the link itself, which keeps
// kept.json, and emptying the folder it points to. The commands afterwards show that the new
// folder is the one in use, by adding a server file and then clearing.
TEST_F(DataFolderAtStart, ServersLinkIsReplacedSoServerFilesStayInsideAndClearRemovesThem) {
    fs::create_directories(dir());
    std::ofstream(elsewhere() / "kept.json") << "{}";
    fs::create_directory_symlink(elsewhere(), dir() / "servers");

    ASSERT_FALSE(start());
    EXPECT_FALSE(fs::is_symlink(dir() / "servers"));
    EXPECT_TRUE(fs::is_directory(dir() / "servers"));
    EXPECT_EQ(mode_of(dir() / "servers"), 0700);
    EXPECT_TRUE(fs::exists(elsewhere() / "kept.json")) << "only the link goes";

    EXPECT_TRUE(invoke("add_server", {{"s", kLink}}).ok);
    EXPECT_TRUE(fs::exists(dir() / "servers" / "h.example.net.json"));
    EXPECT_FALSE(fs::exists(elsewhere() / "h.example.net.json"));
    invoke("clear");
    EXPECT_FALSE(fs::exists(dir() / "servers"));
}

TEST_F(DataFolderAtStart, ServersLinkMadeLaterIsReplacedByTheSubscriptionImport) {
    ASSERT_FALSE(start());
    // fs::remove takes a directory only when it is empty, which holds here because no server has
    // been added since start-up.
    fs::remove(dir() / "servers");
    fs::create_directory_symlink(elsewhere(), dir() / "servers");
    invoke("add_sub", {{"sub", "bm90IGEgbGluaw=="}});  // "not a link": the folder comes first
    EXPECT_FALSE(fs::is_symlink(dir() / "servers"));
    EXPECT_EQ(mode_of(dir() / "servers"), 0700);
}

// Either folder may be the wide one: 0700 with 0750 needs only the inner folder changed, 0755 with
// 0700 only the outer. The pair 0711 and 0701 grants others nothing but the search bit, and that
// has to go too.
TEST_F(DataFolderAtStart, FoldersOpenToOthersAreNarrowed) {
    struct Case {
        int data_mode;
        int servers_mode;
    };
    for (const Case c : {Case{0777, 0777}, Case{0755, 0700}, Case{0700, 0750}, Case{0711, 0701}}) {
        SCOPED_TRACE(::testing::Message() << std::oct << c.data_mode << " " << c.servers_mode);
        // Creates the folders on the first pass only. The modes are set by chmod afterwards
        // because creation is subject to the umask.
        fs::create_directories(dir() / "servers");
        ::chmod(dir().c_str(), c.data_mode);
        ::chmod((dir() / "servers").c_str(), c.servers_mode);
        ASSERT_FALSE(start());
        EXPECT_EQ(mode_of(dir()), 0700);
        EXPECT_EQ(mode_of(dir() / "servers"), 0700);
        // Lets the next pass open the day log afresh, as a new run would.
        kvq::log::close();
    }
}

// Unlike a link at "servers", a link at the data folder itself is kept. Its target is then treated
// as the data folder: narrowed from 0777 to 0700 and given the servers folder and the day log.
TEST_F(DataFolderAtStart, DataFolderLinkedElsewhereByTheUserStaysInUse) {
    fs::permissions(elsewhere(), fs::perms::all);
    fs::create_directory_symlink(elsewhere(), dir());
    ASSERT_FALSE(start());
    EXPECT_TRUE(fs::is_symlink(dir()));
    EXPECT_EQ(mode_of(elsewhere()), 0700);
    EXPECT_TRUE(fs::is_directory(elsewhere() / "servers"));
    EXPECT_TRUE(fs::is_regular_file(elsewhere() / kvq::day_log_name()));
}

TEST_F(DataFolderAtStart, LinkInPlaceOfTheDayLogIsReplacedNeverWrittenThrough) {
    const fs::path outside = elsewhere() / "victim.txt";
    const std::map<std::string, std::function<void()>> links = {
        {"to a file", [&] { std::ofstream(outside) << "untouched"; }},
        {"dangling", [] {}},
        {"to a folder", [&] { fs::create_directory(outside); }},
    };
    // The map goes through its keys in sorted order, so "dangling" comes first. The order does not
    // matter, as each pass ends by removing what it made.
    for (const auto& [what, make_target] : links) {
        SCOPED_TRACE(what);
        fs::create_directories(dir());
        // The target is made before the link, since creating it afterwards at the link's path
        // would write through it. For "dangling" nothing is made and the link points to a missing
        // name.
        make_target();
        fs::create_symlink(outside, day_log());

        ASSERT_FALSE(start());
        kvq::log::info("a line for the day log");
        // Checked after a line has been logged, so that the entry seen is the one the logger
        // really writes to.
        EXPECT_FALSE(fs::is_symlink(day_log()));
        EXPECT_NE(TempApp::slurp(day_log()).find("a line for the day log"), std::string::npos);
        if (what == "to a file") {
            EXPECT_EQ(TempApp::slurp(outside), "untouched");
        }
        if (what == "dangling") {
            // Opening a dangling link for writing with creation would have made this file.
            EXPECT_FALSE(fs::exists(outside));
        }

        // The log is closed before its file goes, and remove_all accepts a target that was never
        // made.
        kvq::log::close();
        fs::remove(day_log());
        fs::remove_all(outside);
    }
}

// Opening a FIFO for writing normally blocks until someone reads it, which would hang start-up.
// With a reader present the open could succeed, so both situations have to end in the same error.
TEST_F(DataFolderAtStart, FifoInPlaceOfTheDayLogEndsStartUpWithoutHanging) {
    fs::create_directories(dir());
    ASSERT_EQ(::mkfifo(day_log().c_str(), 0600), 0);
    for (const bool with_reader : {false, true}) {
        SCOPED_TRACE(with_reader ? "someone reads it" : "nobody reads it");
        // O_NONBLOCK lets the reading end open at once although there is no writer yet.
        const int reader = with_reader ? ::open(day_log().c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const auto failure = start();
        ASSERT_TRUE(failure);
        // rfind with position 0 matches only at the beginning, making this a prefix test.
        EXPECT_EQ(failure->message.rfind("ERROR: Could not create logger", 0), 0u);
        if (reader >= 0)
            ::close(reader);
    }
}

// The instance lock: a damaged lock file is replaced rather than read as "already running".
TEST_F(DataFolderAtStart, AnOddInstanceLockIsReplacedAndASecondClaimSeesTheFirst) {
    using Result = kvq::InstanceClaim::Result;
    // Each entry puts something at the lock's path that is not a usable lock file. In the last one
    // the file is closed before its permissions are taken away.
    const std::map<std::string, std::function<void(const fs::path&)>> odd_locks = {
        {"a link", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
        {"mode 000",
         [](const fs::path& p) { std::ofstream(p).close(), fs::permissions(p, fs::perms::none); }},
    };
    for (const auto& [what, make] : odd_locks) {
        SCOPED_TRACE(what);
        fs::create_directories(dir());
        const fs::path lock = dir() / ".instance.lock";
        std::error_code ignored;
        // Clears the lock left by the pass before; create_symlink would throw on an existing path
        // and mkfifo would fail.
        fs::remove_all(lock, ignored);
        make(lock);
        const auto first = kvq::claim_instance_lock(dir());
        EXPECT_EQ(first.result, Result::Claimed) << first.problem;
        // symlink_status looks at the entry itself, so a link to a regular file would not pass.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
        // The lock is held by this process's first descriptor: a new claim is another run's.
        EXPECT_EQ(kvq::claim_instance_lock(dir()).result, Result::AlreadyRunning);
    }
}

// A data folder someone else made beforehand (a shared XDG_DATA_HOME) is refused, never used.
TEST_F(DataFolderAtStart, ADataFolderOfAnotherUserIsRefused) {
    // Root passes ordinary permission checks, so the refusal below has to come from the owner of
    // the folder and not from a denied access.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder away";
    fs::create_directories(dir());
    ::chmod(dir().c_str(), 0777);
    // The numeric id needs no account on the machine. Mode 0777 was set beforehand, so the folder
    // is writable by everyone and only its owner is wrong.
    ASSERT_EQ(::chown(dir().c_str(), 4242, 4242), 0);
    const auto claim = kvq::claim_instance_lock(dir());
    EXPECT_EQ(claim.result, kvq::InstanceClaim::Result::Failed);
    EXPECT_NE(claim.problem.find("belongs to another user (uid 4242)"), std::string::npos)
        << claim.problem;
    // The same refusal has to reach the caller of setup(), and before a config or day log is
    // written into the folder.
    const auto failure = start();
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->message.find("belongs to another user"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir() / "config.json"));
    EXPECT_FALSE(fs::exists(day_log()));
}
