#include "plumbing/logger.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "plumbing/text.hpp"

namespace kvq::log {
namespace {

struct Sink {
    std::mutex mutex;
    int fd = -1;
    Clock clock;
    std::chrono::steady_clock::time_point zero;
};

Sink& sink() {
    static Sink instance;
    return instance;
}

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        default:
            return "INFO";
    }
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // a failed write is dropped
        done += static_cast<std::size_t>(n);
    }
}

// Opens the log for writing from its start; every line goes to its end, so a log emptied by
// another run (the headless runner) goes on without a hole of zero bytes. A symbolic link in its
// place is removed, never written through; anything else that is not a regular file is refused
// (O_NONBLOCK keeps a FIFO from blocking the open).
int open_regular_file(const std::filesystem::path& path, std::string& error) {
    constexpr int kFlags =
        O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), kFlags, 0666);
    if (fd < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0)
        fd = ::open(path.c_str(), kFlags, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return -1;
    }
    return fd;
}

// Code points that end a line, reorder the text around them or cannot be seen where the log is
// shown: the line and paragraph separators and Unicode's format characters (the bidirectional
// marks, embeddings, overrides and isolates, zero-width characters, the byte order mark, tags).
bool is_separator_or_format_character(char32_t c) {
    return c == 0x00AD || (c >= 0x0600 && c <= 0x0605) || c == 0x061C || c == 0x06DD ||
           c == 0x070F || c == 0x0890 || c == 0x0891 || c == 0x08E2 || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x110BD || c == 0x110CD ||
           (c >= 0x13430 && c <= 0x1343F) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F);
}

// The message cut to kMaxMessageBytes at a character boundary, its full size said after it.
std::string_view bounded(std::string_view message, std::string& note) {
    if (message.size() <= kMaxMessageBytes)
        return message;
    std::size_t end = kMaxMessageBytes;
    while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80)
        --end;
    note = " [cut: " + std::to_string(message.size()) + " bytes in all]";
    return message.substr(0, end);
}

void append_escape(std::string& out, const char* format, unsigned value) {
    char escape[16];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

}  // namespace

std::string escape_message(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t at = 0; at < message.size();) {
        const auto byte = static_cast<unsigned char>(message[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = utf8_sequence_at(message, at, c);
        if (length == 0) {  // not UTF-8: the byte itself, visibly
            append_escape(out, "\\x%02x", byte);
            ++at;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
            ++at;
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
            append_escape(out, "\\x%02x", static_cast<unsigned>(c));
            at += length;
        } else if (is_separator_or_format_character(c)) {
            append_escape(out, c > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(c));
            at += length;
        } else {
            out.append(message.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string format_line(std::chrono::nanoseconds elapsed, std::uint64_t thread_id, Level level,
                        std::string_view message) {
    using namespace std::chrono;
    const auto total_ms = duration_cast<milliseconds>(elapsed).count();
    const long long ms = total_ms % 1000;
    const long long seconds = (total_ms / 1000) % 60;
    const long long minutes = (total_ms / 60000) % 60;
    const long long hours = total_ms / 3600000;
    char head[96];
    std::snprintf(head, sizeof head, "[%02lld:%02lld:%02lld.%03lld] (%llx) %-6s ", hours, minutes,
                  seconds, ms, static_cast<unsigned long long>(thread_id),
                  std::string(level_name(level)).c_str());
    std::string line(head);
    std::string note;
    line.append(escape_message(bounded(message, note)));
    line.append(note);
    line.push_back('\n');
    return line;
}

std::uint64_t current_thread_id() {
    return static_cast<std::uint64_t>(pthread_self());
}

bool open(const std::filesystem::path& path, std::string& error, Clock clock) {
    int fd = open_regular_file(path, error);
    if (fd < 0)
        return false;
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = fd;
    s.clock = clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); };
    s.zero = s.clock();
    return true;
}

void close() {
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
}

void write(Level level, std::string_view message) {
    if (level == Level::Debug || level == Level::Trace)
        return;
    const std::uint64_t thread = current_thread_id();
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.fd < 0)
        return;
    write_all(s.fd, format_line(s.clock() - s.zero, thread, level, message));
}

}  // namespace kvq::log
