#include "commands/log_lines.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "app/setup.hpp"
#include "core/line_reader.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"

namespace kvq::commands {
namespace {

constexpr std::int32_t kMostLinesPerCall = 5000;

// The line number at the offset last asked for, so the next page counts line feeds only
// between the two offsets instead of from the start of a big log.
struct LineMark {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t offset = 0;
    std::uint64_t feeds = 0;  // line feeds before `offset`
};

std::mutex line_mark_mutex;
LineMark line_mark;

// 1 + the line feeds before `offset`; 0 when they cannot be counted.
std::uint64_t line_number_at(int fd, const struct stat& info, std::uint64_t offset) {
    std::lock_guard lock(line_mark_mutex);
    LineMark mark = line_mark;
    // The log is only appended to: a mark within the file's size still holds.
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
    line_mark = mark;
    return mark.feeds + 1;
}

// Reads the page of the day log and numbers its first line (0 when that fails); false with the
// system's reason when the log cannot be read.
bool read_numbered_page(AppContext& context, std::int64_t before, std::size_t wanted,
                        LinePage& page, std::uint64_t& first_line, std::string& reason) {
    std::lock_guard lock(context.app_dir.mutex);
    const std::string path = (context.app_dir.value / day_log_name()).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool ok = read_lines_before(fd, before, wanted, page, reason);
    if (ok && ::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (ok)
        first_line = line_number_at(fd, info, page.start);
    ::close(fd);
    return ok;
}

}  // namespace

Json get_log_lines(AppContext& context, std::int64_t before, std::int32_t max_lines) {
    const auto wanted = static_cast<std::size_t>(std::clamp(max_lines, 1, kMostLinesPerCall));
    LinePage page;
    std::uint64_t first_line = 0;
    std::string reason;
    if (!read_numbered_page(context, before, wanted, page, first_line, reason)) {
        log::error("ERROR: Could not read logs: " + reason);
        return {{"end", 0},
                {"first_line_number", nullptr},
                {"lines", Json::array()},
                {"size", 0},
                {"start", 0}};
    }
    Json lines = Json::array();
    for (const std::string& line : page.lines)
        lines.push_back(to_utf8_lossy(line));
    return {{"end", page.end},
            {"first_line_number", first_line ? Json(first_line) : Json(nullptr)},
            {"lines", std::move(lines)},
            {"size", page.size},
            {"start", page.start}};
}

}  // namespace kvq::commands
