/*
 * Checks the logger at two levels: the formatting function alone, with fixed times and thread ids,
 * and the open logger writing to a real file. The formatting tests need no setup, since every
 * input is passed in. The file tests share a fixture that names a temporary file, reads it back
 * while the log is still open, and closes the log before deleting the file. The logger is one per
 * process, so each file test must open it before writing and leave it closed for the next.
 */
#include "plumbing/logger.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono;
using kvq::log::Level;

TEST(LoggerFormat, PiecesAndPadding) {
    struct Case {
        nanoseconds elapsed;
        Level level;
        const char* expected;
    };
    // Times are cut, not rounded: 4999 microseconds show as .004 and 999999 nanoseconds as .000.
    // Hours have at least two digits and grow past them, as in 100. Level names are padded to one
    // width so messages line up.
    const Case cases[] = {
        {milliseconds(3042), Level::Info, "[00:00:03.042] (7f1c2a4ff6c0) INFO   m\n"},
        {milliseconds(3042), Level::Error, "[00:00:03.042] (7f1c2a4ff6c0) ERROR  m\n"},
        {milliseconds(3042), Level::Warn, "[00:00:03.042] (7f1c2a4ff6c0) WARN   m\n"},
        {hours(1) + minutes(2) + seconds(3) + microseconds(4999), Level::Info,
         "[01:02:03.004] (7f1c2a4ff6c0) INFO   m\n"},
        {hours(100) + milliseconds(7), Level::Info, "[100:00:00.007] (7f1c2a4ff6c0) INFO   m\n"},
        {nanoseconds(999999), Level::Info, "[00:00:00.000] (7f1c2a4ff6c0) INFO   m\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvq::log::format_line(c.elapsed, 0x7f1c2a4ff6c0, c.level, "m"), c.expected);
    }
}

TEST(LoggerFormat, OutsideTextStaysOnItsLineAndVisible) {
    struct Case {
        std::string message;
        const char* expected;
    };
    // Escaping is for reading only and cannot be undone: a backslash in the message is kept as it
    // is, so a typed \n looks the same as an escaped newline. U+009B and the lone byte 9B also
    // share one form.
    const Case cases[] = {
        {"host\n[00:00:00.001] (7f0000000000) INFO   forged",
         R"(host\n[00:00:00.001] (7f0000000000) INFO   forged)"},
        {"a\rb\tc", R"(a\rb\tc)"},
        {"\x1b[2Kgone", R"(\x1b[2Kgone)"},
        {std::string("nul\0del\x7f", 8), R"(nul\x00del\x7f)"},
        {"c1 \xC2\x9B csi", R"(c1 \x9b csi)"},                            // U+009B
        {"raw \x9B byte", R"(raw \x9b byte)"},                            // not UTF-8
        {"Frankfurt \u202Elive\u202C", R"(Frankfurt \u202elive\u202c)"},  // RLO, PDF
        {"\u2066iso\u2069 \u2028sep\u2029", R"(\u2066iso\u2069 \u2028sep\u2029)"},
        // Invisible marks that reorder or hide text: LRM, RLM, ALM, BOM, zero width space, a tag
        {"\u200Ea\u200Fb\u061Cc\uFEFFd\u200Be\U000E0041",
         R"(\u200ea\u200fb\u061cc\ufeffd\u200be\U000e0041)"},
        {"Zürich 東京 🚀 back\\slash", "Zürich 東京 🚀 back\\slash"},  // kept as it is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvq::log::format_line(milliseconds(1), 0x7f, Level::Info, c.message),
                  std::string("[00:00:00.001] (7f) INFO   ") + c.expected + "\n")
            << c.message;
    }
}

// A huge argument (a 20 MiB server name) costs the log a bounded line that says its size.
TEST(LoggerFormat, AHugeMessageIsCutAtACharacterAndItsSizeSaid) {
    // The prefix is 9 bytes and each added character 2, so every character starts at an odd
    // offset; the message totals 6291465 bytes.
    std::string message = "Starting ";  // odd: the cap falls inside a character
    for (int i = 0; i < 3 * 1024 * 1024; ++i)
        message += "\u00e9";
    const std::string line = kvq::log::format_line(milliseconds(1), 0x7f, Level::Info, message);
    // The extra 100 bytes leave room for the time, thread id, level and the note about the cut.
    EXPECT_LT(line.size(), kvq::log::kMaxMessageBytes + 100);
    EXPECT_NE(line.find("\u00e9 [cut: " + std::to_string(message.size()) + " bytes in all]\n"),
              std::string::npos)
        << line.substr(line.size() - 80);
    // Half a character would be invalid UTF-8 and appear as a \x escape.
    EXPECT_EQ(line.find("\\x"), std::string::npos) << "no character was split";
}

class LoggerFile : public ::testing::Test {
  protected:
    // The process id keeps test processes running side by side from sharing a file.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("kvq-logger-" + std::to_string(::getpid()) + ".log");
    // Runs even after a failed ASSERT, so the logger does not stay open into the next test.
    void TearDown() override {
        kvq::log::close();
        std::filesystem::remove(path);
    }
    // Reads without closing the log, so a test sees a line only if it has already reached the
    // file. A missing or empty file gives an empty string.
    std::string contents() {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(LoggerFile, WritesLinesAtOnceAndDropsDebug) {
    std::string error;
    {
        // The inner scope closes this stream, so the old text is really in the file before the log
        // opens and has to empty it.
        std::ofstream old(path);
        old << "left over from an earlier start\n";
    }
    ASSERT_TRUE(kvq::log::open(path, error));
    kvq::log::info("Reading \"x\"");
    kvq::log::write(Level::Debug, "hidden");
    kvq::log::write(Level::Trace, "hidden");
    kvq::log::error("boom");
    const std::regex line(R"(\[\d{2,}:\d{2}:\d{2}\.\d{3}\] \([0-9a-f]+\) (INFO  |ERROR ) .*\n)");
    std::string text = contents();
    EXPECT_EQ(text.find("left over"), std::string::npos);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    std::istringstream lines(text);
    std::string l;
    int count = 0;
    while (std::getline(lines, l)) {
        // getline removes the newline, so it is put back for the pattern that requires one.
        EXPECT_TRUE(std::regex_match(l + "\n", line)) << l;
        ++count;
    }
    EXPECT_EQ(count, 2);
    // rfind with position 0 matches only at the very start, so this is a prefix check.
    EXPECT_EQ(text.rfind("[00:00:00.", 0), 0u);
}

TEST_F(LoggerFile, ALogEmptiedByAnotherRunGoesOnWithoutAHole) {
    std::string error;
    ASSERT_TRUE(kvq::log::open(path, error));
    kvq::log::info("before");
    // A writer that kept its old offset would leave a gap here, read back as NUL bytes before
    // "after".
    std::filesystem::resize_file(path, 0);  // what another run's start does to the day log
    kvq::log::info("after");
    const std::string text = contents();
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.find("before"), std::string::npos);
    EXPECT_NE(text.find("after"), std::string::npos);
    EXPECT_EQ(text.rfind("[", 0), 0u) << "the next line starts the emptied file";
}

TEST_F(LoggerFile, InjectedClockGivesHundredHours) {
    std::string error;
    auto start = steady_clock::now();
    int calls = 0;
    // The first reading, taken while opening, becomes time zero; each later one is 100 hours and 5
    // minutes on. The lambda refers to local variables, so lines may be logged only while this
    // body runs.
    ASSERT_TRUE(kvq::log::open(
        path, error, [&] { return calls++ == 0 ? start : start + hours(100) + minutes(5); }));
    kvq::log::info("late");
    EXPECT_EQ(contents().substr(0, 15), "[100:05:00.000]");
}

TEST_F(LoggerFile, ConcurrentLinesNeverInterleave) {
    std::string error;
    ASSERT_TRUE(kvq::log::open(path, error));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                kvq::log::info(std::string(100, char('a' + t)));
        });
    }
    for (auto& t : threads)
        t.join();
    std::istringstream lines(contents());
    std::string l;
    int count = 0;
    // One letter followed by 99 repeats of it makes the 100 characters of a single thread's
    // message; mixed or broken lines cannot match.
    const std::regex line(R"(\[[^\]]+\] \([0-9a-f]+\) INFO   ([a-h])\1{99})");
    while (std::getline(lines, l)) {
        ASSERT_TRUE(std::regex_match(l, line)) << l;
        ++count;
    }
    // 8 threads times 200 lines: none lost, none doubled.
    EXPECT_EQ(count, 1600);
}

TEST_F(LoggerFile, OpenFailsWithReasonInMissingFolder) {
    std::string error;
    // The fixture's path was never created as a folder, so the file's parent does not exist.
    EXPECT_FALSE(kvq::log::open(path / "no" / "such.log", error));
    EXPECT_FALSE(error.empty());
}

TEST(LoggerThread, IdIsPthreadSelf) {
    EXPECT_EQ(kvq::log::current_thread_id(), static_cast<std::uint64_t>(pthread_self()));
}
