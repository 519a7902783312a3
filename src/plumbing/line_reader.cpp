#include "plumbing/line_reader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kvq {
namespace {

// Reads exactly `length` bytes at `offset` into `buffer`.
bool read_at(int fd, std::uint64_t offset, char* buffer, std::size_t length, std::string& error) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, buffer, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? std::strerror(errno) : "the file ended early";
            return false;
        }
        buffer += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t feed = text.find('\n', begin);
        lines.push_back(text.substr(begin, feed - begin));
        if (feed == std::string::npos)
            return lines;
        begin = feed + 1;
    }
}

}  // namespace

Result<LinePage> read_lines_before(int fd, std::int64_t before, std::size_t max_lines,
                                   std::size_t chunk_size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail({}, std::strerror(errno));
    LinePage out;
    std::string error;
    out.size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t end =
        before < 0 ? out.size : std::min(out.size, static_cast<std::uint64_t>(before));
    out.start = out.end = end;
    if (end == 0)
        return out;

    // The last line's own line feed is not a boundary between lines.
    char last = 0;
    if (!read_at(fd, end - 1, &last, 1, error))
        return fail({}, error);
    const std::uint64_t content_end = last == '\n' ? end - 1 : end;

    // Chunks from the back, until enough line feeds separate the lines wanted (or the start).
    std::vector<std::string> chunks;
    std::uint64_t position = content_end;
    std::size_t feeds = 0;
    std::uint64_t start = 0;
    const std::size_t wanted = std::max<std::size_t>(max_lines, 1);
    while (position > 0) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, position));
        position -= length;
        std::string chunk(length, '\0');
        if (!read_at(fd, position, chunk.data(), length, error))
            return fail({}, error);
        std::size_t scan = length;
        bool found = false;
        while (const void* feed = scan ? ::memrchr(chunk.data(), '\n', scan) : nullptr) {
            scan = static_cast<std::size_t>(static_cast<const char*>(feed) - chunk.data());
            if (++feeds == wanted) {
                start = position + scan + 1;
                found = true;
                break;
            }
        }
        chunks.push_back(std::move(chunk));
        if (found)
            break;
    }

    std::string text;
    text.reserve(static_cast<std::size_t>(content_end - start));
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk)
        text += *chunk;
    text.erase(0, static_cast<std::size_t>(start - position));
    out.lines = split_lines(text);
    out.start = start;
    return out;
}

bool count_line_feeds(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t& count) {
    constexpr std::size_t kBlock = 1 << 20;
    std::string block(kBlock, '\0');
    std::string error;
    count = 0;
    while (from < to) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, to - from));
        if (!read_at(fd, from, block.data(), length, error))
            return false;
        const char* cursor = block.data();
        const char* stop = cursor + length;
        while (const void* feed = ::memchr(cursor, '\n', static_cast<std::size_t>(stop - cursor))) {
            ++count;
            cursor = static_cast<const char*>(feed) + 1;
        }
        from += length;
    }
    return true;
}

std::uint64_t LineCounter::line_number_at(int fd, const struct stat& info, std::uint64_t offset) {
    std::lock_guard lock(mutex_);
    Mark mark = mark_;
    // The file is only appended to: a mark within the file's size still holds.
    if (mark.device != info.st_dev || mark.inode != info.st_ino ||
        mark.offset > static_cast<std::uint64_t>(info.st_size)) {
        mark = {info.st_dev, info.st_ino, 0, 0};
    }
    std::uint64_t between = 0;
    const bool forward = offset >= mark.offset;
    if (!count_line_feeds(fd, forward ? mark.offset : offset, forward ? offset : mark.offset,
                          between)) {
        return 0;
    }
    mark.feeds = forward ? mark.feeds + between : mark.feeds - between;
    mark.offset = offset;
    mark_ = mark;
    return mark.feeds + 1;
}

}  // namespace kvq
