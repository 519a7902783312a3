/*
 * Exercises the Config store against real files: reading missing, damaged or oversized ones,
 * refusing bad writes, updating single keys, reusing the parsed document and locking against other
 * processes. Tests that touch the disk first create a TempApp, through which they reach
 * config.json, its folder and the log. They usually put the file into some state, call Config,
 * then compare the returned document, the bytes on disk and the logged lines. Config is used
 * through static calls, so what one call leaves behind, such as the path of a file moved aside, is
 * there for a later call to take.
 */
#include "config/config.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "temp_app.hpp"

using kvq::Config;
using kvq::Json;

namespace {

// The parsed form of the default text. It is compared as a value, so key order and the uneven
// whitespace of the text play no part.
const Json kDefaultDocument = {{"sub", ""},
                               {"selected_server", ""},
                               {"servers", Json::array()},
                               {"manual_servers", Json::array()},
                               {"tun", false},
                               {"clash", false},
                               {"new", true},
                               {"auto_support", false}};

// The mask drops the file type and keeps the permission bits. A path that cannot be examined gives
// 0, since the structure starts out zeroed.
int mode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Sets the modification time of `path`, keeping its content.
void set_modified(const std::filesystem::path& path, const timespec& when) {
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    const timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}
timespec seconds_ago(int seconds) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Only whole seconds are taken off and the nanoseconds stay, so two calls with the same
    // argument still give slightly different times.
    now.tv_sec -= seconds;
    return now;
}

// The files config.json was moved to, by name.
std::vector<std::filesystem::path> moved_aside_files(const kvq::testing::TempApp& app) {
    std::vector<std::filesystem::path> moved;
    for (const std::string& name : kvq::testing::names_in(app.dir())) {
        // Only the prefix is matched, so the tests do not depend on how the rest of the name is
        // made unique.
        if (name.starts_with("config.json.broken-"))
            moved.push_back(app.dir() / name);
    }
    std::sort(moved.begin(), moved.end());
    return moved;
}

}  // namespace

TEST(ConfigDefault, ExactBytes) {
    // The stray line breaks before commas and the blank after one colon are part of the expected
    // bytes; tidying them here or in the constant fails the test.
    const std::string expected =
        "{\n\t\"sub\":\"\",\n\t\"selected_server\": \"\",\n\t\"servers\":[],\n\t"
        "\"manual_servers\":[],\n\t\"tun\":false\n,\n\t\"clash\":false,\n\n\t\"new\":true\n,\n\n\t"
        "\"auto_support\":false\n}";
    EXPECT_EQ(Config::kDefaultText.size(), 144u);
    EXPECT_EQ(std::string(Config::kDefaultText), expected);
    // Ties the text to kDefaultDocument, which later tests compare with.
    EXPECT_EQ(Json::parse(Config::kDefaultText), kDefaultDocument);
}

TEST(ConfigRead, MissingFileGetsDefaultTextPrivately) {
    kvq::testing::TempApp app;
    // Reading a missing file does two things: it returns the defaults and it stores their text,
    // which the next check finds on disk.
    EXPECT_EQ(Config::read(), kDefaultDocument);
    EXPECT_EQ(app.config_text(), Config::kDefaultText);
    EXPECT_EQ(mode_of(app.config_path()), 0600);
    EXPECT_EQ(mode_of(app.dir()), 0700);
    const std::string log = app.log_text();
    EXPECT_NE(log.find("INFO   Reading \"" + app.config_path().string() + "\"\n"),
              std::string::npos);
    EXPECT_NE(log.find("Wrote all to config file\n"), std::string::npos);
    EXPECT_NE(log.find("Successfully read config\n"), std::string::npos);
}

TEST(ConfigRead, AcceptedTexts) {
    struct Case {
        const char* what;
        std::string stored;
        Json expected;
    };
    // In the expected values a braced list of pairs that start with a string becomes an object,
    // while {1, 2} becomes an array, so the last one is {"a":[1,2]}.
    const Case cases[] = {
        {"JSON + line feed", "{\"a\":1}\n", Json{{"a", 1}}},
        {"byte order mark", "\xef\xbb\xbf{\"a\":1}", Json{{"a", 1}}},
        {"spaces around", " \t{ \"a\" : [1, 2] }\r\n", Json{{"a", {1, 2}}}},
    };
    for (const Case& c : cases) {
        kvq::testing::TempApp app;
        app.write_config(c.stored);
        EXPECT_EQ(Config::read(), c.expected) << c.what;
        // Reading does not normalise an accepted file: the byte order mark, blanks and line ends
        // are still there afterwards.
        EXPECT_EQ(app.config_text(), c.stored) << c.what;
        EXPECT_NE(app.log_text().find("Successfully read config\n"), std::string::npos) << c.what;
        EXPECT_EQ(Config::take_moved_aside(), std::nullopt) << c.what;
    }
}

// A text that is not a JSON object is never written over: it is moved aside, privately, and the
// store goes on from the default text.
TEST(ConfigRead, TextsThatCannotBeUsedAreMovedAside) {
    struct Case {
        const char* what;
        std::string stored;
        const char* logged;
    };
    // The first four texts fail in the parser. The last two are valid JSON of the wrong kind, so
    // they get the other message.
    const Case cases[] = {
        {"stray comma", "{\"sub\":\"https://a.example/account/k\",}", "Could not parse config: "},
        {"cut off", "{\"sub\":\"https://a.ex", "Could not parse config: "},
        {"empty", "", "Could not parse config: "},
        {"not UTF-8", "{\"sub\":\"\xff\"}", "Could not parse config: "},
        {"an array", "[1,2]", "Could not use config: its value is not a JSON object"},
        {"null", "null", "Could not use config: its value is not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvq::testing::TempApp app;
        app.write_config(c.stored);
        ::chmod(app.config_path().c_str(), 0644);
        EXPECT_EQ(Config::read(), kDefaultDocument);
        EXPECT_EQ(app.config_text(), Config::kDefaultText);

        const auto moved = moved_aside_files(app);
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(app.slurp(moved[0]), c.stored);
        // The file was set to 0644 before the read, so 0600 here shows that moving it aside also
        // tightens its permissions.
        EXPECT_EQ(mode_of(moved[0]), 0600);
        EXPECT_EQ(Config::take_moved_aside(), moved[0]);
        EXPECT_EQ(Config::take_moved_aside(), std::nullopt);  // told once

        const std::string log = app.log_text();
        EXPECT_NE(log.find(c.logged), std::string::npos);
        EXPECT_NE(log.find("Moved the config that could not be used to " +
                           kvq::quoted(moved[0].string()) + "\n"),
                  std::string::npos);
        EXPECT_NE(log.find("Wrote all to config file\n"), std::string::npos);
        // The stray-comma text contains this host. A parser's message can quote its input, and the
        // account address must not reach the log that way.
        EXPECT_EQ(log.find("a.example"), std::string::npos);
    }
}

TEST(ConfigRead, AMovedAsideFileIsNeverReplacedByTheNextOne) {
    kvq::testing::TempApp app;
    app.write_config("{,first");
    Config::read();
    // The second bad file follows at once, so a name built from a coarse time alone would be the
    // same for both and the first text would be lost.
    app.write_config("{,second");
    Config::read();
    std::vector<std::string> texts;
    for (const auto& path : moved_aside_files(app))
        texts.push_back(app.slurp(path));
    // The texts are sorted because the file names are not relied on to show which was moved first.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"{,first", "{,second"}));
    // With two moves and no take between them, the later path is the one handed out.
    const auto last = Config::take_moved_aside();
    ASSERT_TRUE(last);
    EXPECT_EQ(app.slurp(*last), "{,second");
}

TEST(ConfigRead, EmptyFileLogsEndOfInput) {
    kvq::testing::TempApp app;
    app.write_config("");
    Config::read();
    EXPECT_NE(app.log_text().find("ERROR  Could not parse config: "), std::string::npos);
    // An empty file is not treated like a missing one: its zero bytes go to the parser, whose own
    // message ends up in the log.
    EXPECT_NE(app.log_text().find("unexpected end of input"), std::string::npos);
}

// Only a regular file of bounded size is read: a folder, a link (to a device that never ends),
// a FIFO (that would block) or a huge file is moved aside like a text that is not JSON.
TEST(ConfigRead, IrregularOrOversizedFilesAreMovedAside) {
    struct Case {
        const char* what;
        // Receives the path of config.json and puts something unusual there.
        std::function<void(const std::filesystem::path&)> make;
        const char* logged;
    };
    const Case cases[] = {
        {"a folder", [](const auto& p) { std::filesystem::create_directory(p); },
         "Could not use config: it is not a regular file\n"},
        {"a link to /dev/zero",
         [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "Could not use config: it is not a regular file\n"},
        {"a FIFO", [](const auto& p) { ::mkfifo(p.c_str(), 0600); },
         "Could not use config: it is not a regular file\n"},
        {"one byte over the cap",
         [](const auto& p) {
             // The stream closes at the end of this statement, so the resize works on a finished
             // file. The text starts as a valid object and is stretched one byte past the cap.
             std::ofstream(p) << "{}";
             std::filesystem::resize_file(p, Config::kMaxFileBytes + 1);
         },
         "Could not use config: it is larger than 8 MiB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvq::testing::TempApp app;
        // The makers need the name to be free; removing a path that does not exist is no error.
        std::filesystem::remove(app.config_path());
        c.make(app.config_path());
        EXPECT_EQ(Config::read(), kDefaultDocument);
        EXPECT_EQ(app.config_text(), Config::kDefaultText);
        // Only the number of moved entries is checked, not their content: one of them is a folder,
        // one a FIFO and one a link to an endless device.
        ASSERT_EQ(moved_aside_files(app).size(), 1u);
        EXPECT_TRUE(Config::take_moved_aside());
        EXPECT_NE(app.log_text().find(c.logged), std::string::npos) << app.log_text();
    }
}

TEST(ConfigWrite, LogsAndReplacesWholeText) {
    kvq::testing::TempApp app;
    // The old text is longer than the new one, so an overwrite in place without truncation would
    // leave its tail behind the "{}".
    app.write_config("{\"a\":\"a much longer text than what replaces it\"}");
    Config::write("{}");
    EXPECT_EQ(app.config_text(), "{}");
    EXPECT_EQ(mode_of(app.config_path()), 0600);
    const std::string log = app.log_text();
    EXPECT_NE(log.find("INFO   Writing \"" + app.config_path().string() + "\"\n"),
              std::string::npos);
    EXPECT_NE(log.find("Successfully wrote to config\n"), std::string::npos);
    // No temporary files are left beside it.
    auto names = kvq::testing::names_in(app.dir());
    // The whole folder listing is compared, so a leftover under any name fails the test, not just
    // one with an expected suffix.
    std::vector<std::string> expected = {".config.lock", "config.json", kvq::day_log_name(),
                                         "servers"};
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// Nothing is written that the next read would move aside (and so sign the user out): a text over
// the reader's cap, not JSON or not an object is refused as a failed write, the file unchanged.
TEST(ConfigWrite, RefusesWhatTheReaderWouldRefuse) {
    const std::string stored = R"({"sub":"s"})";
    // The filler alone is as long as the cap, so whatever JSON surrounds it pushes the text over.
    const std::string over_cap(Config::kMaxFileBytes, 'x');
    // The cases built on Config::write return false themselves to fit the shared check, so their
    // refusal is proved by the file and the log. The update_if case returns the store's own
    // answer.
    const struct {
        const char* what;
        std::function<bool()> write;
        const char* logged;
    } cases[] = {
        {"an update over the cap",
         [&] {
             // The callback returns true, asking for the write, so a false result must come from
             // the store refusing the size.
             return Config::update_if([&](Json& document) {
                 document["notified_version"] = "100." + over_cap;
                 return true;
             });
         },
         "Could not write to config: it would be larger than 8 MiB\n"},
        {"a text over the cap",
         [&] {
             Config::write("{\"a\":\"" + over_cap + "\"}");
             return false;
         },
         "Could not write to config: it would be larger than 8 MiB\n"},
        {"not JSON",
         [] {
             Config::write("{\"sub\":");
             return false;
         },
         "Could not write to config: the text is not JSON: "},
        {"an array",
         [] {
             Config::write("[1,2]");
             return false;
         },
         "Could not write to config: its value is not a JSON object\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvq::testing::TempApp app;
        app.write_config(stored);
        EXPECT_FALSE(c.write());
        EXPECT_EQ(app.config_text(), stored);
        EXPECT_NE(app.log_text().find(c.logged), std::string::npos);
        EXPECT_EQ(app.log_text().find("Successfully wrote to config"), std::string::npos);
        // The refused change must not survive in memory either: the next read still gives the
        // stored document.
        EXPECT_EQ(Config::read(), Json({{"sub", "s"}}));
    }
}

// Up to the cap a document is written, and read back as it is.
TEST(ConfigWrite, ADocumentAtTheCapIsKept) {
    kvq::testing::TempApp app;
    const std::string frame = R"({"a":""})";
    // The frame is 8 bytes long and an x needs no escaping, so the compact text comes to exactly
    // the cap: 8 bytes of frame plus kMaxFileBytes - 8 of filler.
    const std::string filler(Config::kMaxFileBytes - frame.size(), 'x');
    EXPECT_TRUE(Config::update_if([&](Json& document) {
        document = Json{{"a", filler}};
        return true;
    }));
    EXPECT_EQ(app.config_text().size(), Config::kMaxFileBytes);
    Config::initialize(app.config_path());  // read from the file, not from memory
    EXPECT_EQ(Config::read(), Json({{"a", filler}}));
    EXPECT_EQ(Config::take_moved_aside(), std::nullopt);
}

TEST(ConfigUpdate, ChangesOnlyItsKeysOfTheFileOrOfAFreshStart) {
    struct Case {
        std::string stored;
        std::string written;
    };
    // Rewritten documents have sorted keys and no blanks. The default text's "clash" stays as it
    // was; "is_clash" is a separate key added by the update.
    const std::string fresh_with_clash =
        R"({"auto_support":false,"clash":false,"is_clash":true,"manual_servers":[],"new":true,)"
        R"("selected_server":"","servers":[],"sub":"","tun":false})";
    // The first three texts cannot be used, so the update starts from the defaults. In the last,
    // the values of untouched keys survive but their layout does not: the keys inside "zz" are
    // sorted and [1, 2] becomes [1,2].
    const Case cases[] = {
        {"not json", fresh_with_clash},
        {"null", fresh_with_clash},
        {"[1,2]", fresh_with_clash},
        {R"({"zz":{"b":1,"a":[1, 2]},"sub":"s"})",
         R"({"is_clash":true,"sub":"s","zz":{"a":[1,2],"b":1}})"},
    };
    for (const Case& c : cases) {
        kvq::testing::TempApp app;
        app.write_config(c.stored);
        Config::update([](Json& doc) { doc["is_clash"] = true; });
        EXPECT_EQ(app.config_text(), c.written) << c.stored;
    }
}

TEST(ConfigUpdate, UpdateIfWritesOnlyWhenAsked) {
    kvq::testing::TempApp app;
    // The unusual blanks act as a marker: a rewrite, even with the same value, would turn the text
    // into {"keep":1}.
    app.write_config("{ \"keep\" : 1 }");
    Config::update_if([](Json&) { return false; });
    EXPECT_EQ(app.config_text(), "{ \"keep\" : 1 }");
}

// The parsed document is kept while the file's identity, size and modification time stay; any
// change made outside the program is read at the next call.
TEST(ConfigCache, AnUnchangedFileIsNotReadAgain) {
    kvq::testing::TempApp app;
    app.write_config(R"({"sub":"one"})");
    // A file changed moments ago is read again whatever its stamp says, so it is aged by 10
    // seconds to count as settled.
    set_modified(app.config_path(), seconds_ago(10));
    const auto first = Config::read_shared();
    // The same address means the same parsed object; equal content alone would not tell reuse from
    // a second parse.
    EXPECT_EQ(Config::read_shared().get(), first.get());
    // Two "Reading" lines and two "Successfully read config" lines, as for any read.
    const std::string log = app.log_text();
    // The first and last occurrence differ only if the line was logged at least twice, so a call
    // answered from memory logs like any other.
    EXPECT_NE(log.rfind("Successfully read config"), log.find("Successfully read config"));
}

TEST(ConfigCache, ChangesOutsideTheProgramAreSeen) {
    struct Case {
        const char* what;
        std::function<void(const kvq::testing::TempApp&)> edit;
    };
    // Each edit alters something the cache goes by. "one" and "two" have equal length, so the
    // first case differs in time but not in size; the rename brings in another file's identity,
    // and the last leaves no file at all.
    const Case cases[] = {
        {"rewritten in place, same size",
         [](const auto& app) {
             app.write_config(R"({"sub":"two"})");
             set_modified(app.config_path(), seconds_ago(9));
         }},
        {"touched only", [](const auto& app) { set_modified(app.config_path(), seconds_ago(9)); }},
        {"replaced by another file",
         [](const auto& app) {
             const auto other = app.dir() / "other";
             std::ofstream(other) << R"({"sub":"two"})";
             set_modified(other, seconds_ago(10));
             std::filesystem::rename(other, app.config_path());
         }},
        {"removed", [](const auto& app) { std::filesystem::remove(app.config_path()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvq::testing::TempApp app;
        app.write_config(R"({"sub":"one"})");
        set_modified(app.config_path(), seconds_ago(10));
        // Held until the end of the pass, so the old document cannot be freed and its address
        // reused, which would spoil the pointer comparison.
        const auto before = Config::read_shared();
        c.edit(app);
        const auto after = Config::read_shared();
        EXPECT_NE(after.get(), before.get());
        // Compared with the file as it is after the read: in the removed case that is the default
        // text the read has just stored.
        EXPECT_EQ(*after, Json::parse(app.config_text()));
    }
}

// Modification times tick coarsely: a file changed moments ago may change again without its
// stamp showing it, so it is read again until it has settled.
TEST(ConfigCache, AFileJustChangedIsReadAgain) {
    kvq::testing::TempApp app;
    // Taken once and used for both writes, so the two stamps are equal to the nanosecond.
    const timespec now = seconds_ago(0);
    app.write_config(R"({"sub":"one"})");
    set_modified(app.config_path(), now);
    EXPECT_EQ(Config::read()["sub"], "one");
    app.write_config(R"({"sub":"two"})");
    set_modified(app.config_path(), now);  // same identity, size and time
    // Nothing the cache compares has changed, so "two" can come only from reading the file again.
    EXPECT_EQ(Config::read()["sub"], "two");
}

TEST(ConfigCache, AnUpdateIsSeenByTheNextReadWithoutReadingTheFile) {
    kvq::testing::TempApp app;
    Config::update([](Json& document) { document["selected_server"] = "a.example"; });
    const auto after = Config::read_shared();
    EXPECT_EQ((*after)["selected_server"], "a.example");
    // The file is only moments old, yet the object is reused: the wait for a file to settle does
    // not apply to the store's own write.
    EXPECT_EQ(Config::read_shared().get(), after.get());
}

// Updates are exclusive against other processes through an advisory lock on a private file
// beside config.json: while another holder has it, an update waits.
// A lock file that is not a regular file would lock nothing shared: it is replaced. One that
// cannot be replaced fails the update, which then changes nothing.
TEST(ConfigUpdate, ADamagedLockFileIsReplacedOrTheUpdateFails) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        bool usable;
    };
    // The first three can be removed in one step. A folder with something in it cannot, as a plain
    // remove fails on it, so there the update has to give up.
    const Case cases[] = {
        {"a link", [](const auto& p) { std::filesystem::create_symlink("/dev/null", p); }, true},
        {"an empty folder", [](const auto& p) { std::filesystem::create_directory(p); }, true},
        {"a FIFO", [](const auto& p) { ::mkfifo(p.c_str(), 0600); }, true},
        {"a folder with a file in it",
         [](const auto& p) {
             std::filesystem::create_directory(p);
             std::ofstream(p / "keep") << "x";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvq::testing::TempApp app;
        // Creates the lock file that is replaced below and stores n = 1, the value a failed update
        // must leave in place.
        Config::update([](Json& document) { document["n"] = 1; });
        const auto lock_path = app.dir() / ".config.lock";
        std::filesystem::remove(lock_path);
        c.make(lock_path);
        // Kept as a callable so that both branches make the same change, one of them inside
        // EXPECT_THROW.
        const auto change = [] { Config::update([](Json& document) { document["n"] = 2; }); };
        if (c.usable) {
            change();
            // symlink_status does not follow links, so this looks at the entry itself rather than
            // at what a leftover link points to.
            EXPECT_TRUE(
                std::filesystem::is_regular_file(std::filesystem::symlink_status(lock_path)));
            EXPECT_EQ(Json::parse(app.config_text())["n"], 2);
        } else {
            // Failing to get the lock is reported by an exception, unlike a refused write, which
            // makes update_if return false.
            EXPECT_THROW(change(), kvq::ConfigLockError);
            EXPECT_EQ(Json::parse(app.config_text())["n"], 1);
            EXPECT_NE(app.log_text().find("ERROR  ERROR: Could not lock config: "),
                      std::string::npos);
        }
    }
}

TEST(ConfigUpdate, WaitsForTheLockFileHeldElsewhere) {
    kvq::testing::TempApp app;
    Config::update([](Json& document) { document["n"] = 1; });
    const auto lock_path = app.dir() / ".config.lock";
    EXPECT_EQ(mode_of(lock_path), 0600);

    // flock locks belong to the open file description, not to the process, so this separate open
    // stands in for another program and conflicts with the store's own descriptor.
    const int other = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    // The update runs on its own thread because it blocks until the lock is released, which this
    // thread has to do.
    std::thread update([] { Config::update([](Json& document) { document["n"] = 2; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // After 200 ms the old value is still stored: the update has not written while the lock is
    // held.
    EXPECT_EQ(Json::parse(app.config_text())["n"], 1);
    ::close(other);
    // Closing the only descriptor of that open file released its lock, so the update can go on and
    // the join returns.
    update.join();
    EXPECT_EQ(Json::parse(app.config_text())["n"], 2);
}
