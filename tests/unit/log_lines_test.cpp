// Reading the log backwards in pieces: the reader on its own (small chunks show lines that span
// several) and the get_log_lines command on the day log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dispatch_helpers.hpp"
#include "plumbing/line_reader.hpp"
#include "temp_app.hpp"

using kvq::Json;
using kvq::LinePage;
using kvq::testing::invoke;
using kvq::testing::TempApp;

namespace {

// The temporary stream is destroyed at the end of the statement, so the bytes are on file before a
// reader opens it. Binary mode keeps them as given, and truncation drops what an earlier case
// wrote to the same path.
void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Opens the file afresh for each call, so no file position carries over between cases.
LinePage read_page(const std::filesystem::path& path, std::int64_t before, std::size_t lines,
                   std::size_t chunk) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    kvq::Result<LinePage> page = kvq::read_lines_before(fd, before, lines, chunk);
    ::close(fd);
    // The problem is read only when the result holds one; on success the message stays empty.
    EXPECT_TRUE(page) << (page ? "" : page.problem().log);
    // After a failure an empty page goes back, so the caller's comparisons still run and name the
    // case.
    return page ? std::move(*page) : LinePage{};
}

}  // namespace

TEST(LineReader, PiecesFromTheEndBackwards) {
    TempApp app;
    const auto path = app.dir() / "sample.log";
    const std::string long_line(50, 'x');
    struct Case {
        const char* what;
        std::string text;
        std::int64_t before;
        std::size_t lines;
        std::vector<std::string> expected;
        std::uint64_t start;
    };
    // Offsets count bytes: in "a\nbb\nccc\n" the line "bb" starts at 2, and 5 is where "ccc"
    // starts, so a page before 5 ends with "bb". For the long line, 2 + 51 is "a\n" plus fifty
    // characters and their newline.
    const Case cases[] = {
        {"tail", "a\nbb\nccc\n", -1, 2, {"bb", "ccc"}, 2},
        {"more lines asked than there are", "a\nbb\n", -1, 10, {"a", "bb"}, 0},
        {"page above an earlier start", "a\nbb\nccc\n", 5, 2, {"a", "bb"}, 0},
        {"offset past the end means the end", "a\nbb\n", 1000, 1, {"bb"}, 2},
        {"an unfinished last line counts", "a\nbb", -1, 1, {"bb"}, 2},
        {"a line longer than a chunk", "a\n" + long_line + "\nb\n", -1, 2, {long_line, "b"}, 2},
        {"paging back across a long line",
         "a\n" + long_line + "\nb\n",
         2 + 51,
         5,
         {"a", long_line},
         0},
        {"empty lines stay lines", "\n\nz\n", -1, 3, {"", "", "z"}, 0},
        {"empty log", "", -1, 5, {}, 0},
        {"before the start", "a\n", 0, 5, {}, 0},
    };
    for (const Case& c : cases) {
        write(path, c.text);
        // With 8-byte chunks the 50-character line must be joined from several reads.
        const LinePage page = read_page(path, c.before, c.lines, 8);
        EXPECT_EQ(page.lines, c.expected) << c.what;
        EXPECT_EQ(page.start, c.start) << c.what;
        // The size is that of the whole file, even when the page ends earlier.
        EXPECT_EQ(page.size, c.text.size()) << c.what;
    }
}

TEST(LogLines, TailThenOlderPagesWithTheirLineNumbers) {
    TempApp app;
    const auto log = app.dir() / kvq::day_log_name();
    std::string text;
    for (int i = 1; i <= 10; ++i)
        text += "line " + std::to_string(i) + "\n";
    write(log, text);

    auto tail = invoke("get_log_lines", {{"before", -1}, {"max_lines", 3}});
    ASSERT_TRUE(tail.ok) << tail.value;
    EXPECT_EQ(tail.value["lines"], Json({"line 8", "line 9", "line 10"}));
    EXPECT_EQ(tail.value["first_line_number"], 8);
    EXPECT_EQ(tail.value["size"], text.size());

    // The start of one page serves as the end of the next: the tail begins at byte 49, and the
    // four lines before it are 4 to 7.
    auto older = invoke("get_log_lines", {{"before", tail.value["start"]}, {"max_lines", 4}});
    EXPECT_EQ(older.value["lines"], Json({"line 4", "line 5", "line 6", "line 7"}));
    EXPECT_EQ(older.value["first_line_number"], 4);

    // Appended lines move the end; the numbers of earlier lines stay.
    std::ofstream(log, std::ios::binary | std::ios::app) << "line 11\n";
    auto again = invoke("get_log_lines", {{"before", 1 << 30}, {"max_lines", 2}});
    EXPECT_EQ(again.value["lines"], Json({"line 10", "line 11"}));
    EXPECT_EQ(again.value["first_line_number"], 10);

    // A log started afresh (emptied, then shorter) is counted afresh.
    write(log, "only\n");
    // The file is now 5 bytes long, so a line count kept from the longer log would give a wrong
    // number here.
    auto fresh = invoke("get_log_lines", {{"before", -1}, {"max_lines", 5}});
    EXPECT_EQ(fresh.value["lines"], Json({"only"}));
    EXPECT_EQ(fresh.value["first_line_number"], 1);
}

TEST(LogLines, MissingLogAndBadBytes) {
    TempApp app;
    const auto log = app.dir() / kvq::day_log_name();
    write(log, "ok\n\xff\xfe\n");
    auto bytes = invoke("get_log_lines", {{"before", -1}, {"max_lines", 5}});
    // Each of the two invalid bytes becomes its own U+FFFD, which is three bytes in UTF-8.
    EXPECT_EQ(bytes.value["lines"], Json({"ok", "\xEF\xBF\xBD\xEF\xBF\xBD"}));

    std::filesystem::remove(log);
    auto missing = invoke("get_log_lines", {{"before", -1}, {"max_lines", 5}});
    // A missing log is an empty answer with a null line number, not a failure.
    ASSERT_TRUE(missing.ok);
    EXPECT_EQ(missing.value["lines"], Json::array());
    EXPECT_TRUE(missing.value["first_line_number"].is_null());

    auto wrong = invoke("get_log_lines", {{"before", "end"}, {"max_lines", 5}});
    EXPECT_FALSE(wrong.ok);
}
