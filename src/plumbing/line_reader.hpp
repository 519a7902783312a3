// Reading a piece of a text file's lines backwards from a byte offset, one bounded chunk at a
// time, so that the end of a big file costs what is returned rather than the file's size.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "plumbing/result.hpp"

namespace kvq {

struct LinePage {
    std::vector<std::string> lines;  // in file order, without their line feeds, bytes as read
    std::uint64_t start = 0;         // offset of the first line returned
    std::uint64_t end = 0;           // offset just past the last line returned (and its line feed)
    std::uint64_t size = 0;          // the file's size when it was read
};

// The last `max_lines` (at least 1) lines that end at or before `before`; a negative `before`,
// or one past the file's end, means the end. A line feed just before `before` ends the last line;
// without one the bytes after the last line feed form the last line. A problem with the system's
// reason in its log when the file cannot be read.
Result<LinePage> read_lines_before(int fd, std::int64_t before, std::size_t max_lines,
                                   std::size_t chunk_size = 64 * 1024);

// The number of line feeds in the bytes [from, to) of the file; false when it cannot be read.
bool count_line_feeds(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t& count);

// Numbers the lines of a file that is only appended to. It remembers the line number at the
// offset last asked for, so the next page counts line feeds only between the two offsets instead
// of from the start of a big file. Safe to share between threads.
class LineCounter {
  public:
    // 1 + the line feeds before `offset` of the open file `fd` (`info` its fstat); 0 when they
    // cannot be counted.
    std::uint64_t line_number_at(int fd, const struct stat& info, std::uint64_t offset);

  private:
    struct Mark {
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t offset = 0;
        std::uint64_t feeds = 0;  // line feeds before `offset`
    };
    std::mutex mutex_;
    Mark mark_;  // guarded by mutex_
};

}  // namespace kvq
