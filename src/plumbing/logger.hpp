// The process-wide day log: one line per record, written straight to the file under a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kvq::log {

enum class Level { Error, Warn, Info, Debug, Trace };

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The message as it goes into a line: text from outside (hosts, names, subscriptions) cannot
// end the line, forge another or hide what follows. Line breaks and tabs become \n, \r, \t;
// other C0 and C1 controls, DEL and bytes that are not UTF-8 become \xNN; the line and
// paragraph separators and the invisible format characters (bidirectional marks and controls,
// zero-width characters, the byte order mark) become \uNNNN (\UNNNNNNNN past U+FFFF).
std::string escape_message(std::string_view message);

// A longer message is cut to this many bytes and its size noted, so that a huge argument
// (a name, a link) cannot swell the log.
inline constexpr std::size_t kMaxMessageBytes = 4096;

// "[HH:MM:SS.mmm] (thread) LEVEL  message\n" with the message cut and escaped; hours grow past
// two digits as needed.
std::string format_line(std::chrono::nanoseconds elapsed, std::uint64_t thread_id, Level level,
                        std::string_view message);

// The identifier the thread library reports for the calling thread.
std::uint64_t current_thread_id();

// Opens (creates or truncates) the log file and installs it as the process-wide logger; its zero
// time is the moment of opening. A symbolic link at `path` is replaced by a new file; anything
// else that is not a regular file is refused. On failure returns false and fills `error` with
// the reason.
bool open(const std::filesystem::path& path, std::string& error, Clock clock = {});

// Closes the process-wide logger; records are dropped until the next open. For tests.
void close();

void write(Level level, std::string_view message);
inline void info(std::string_view message) {
    write(Level::Info, message);
}
inline void error(std::string_view message) {
    write(Level::Error, message);
}

}  // namespace kvq::log
