/*
 * Answers one page of the day log as JSON, with the byte offsets needed to ask for the page above
 * it. The file is read and its first line numbered under the app folder's lock; the conversion to
 * JSON, and the logging of a failure, happen after that lock is released.
 */
#include "commands/log_lines.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/setup.hpp"
#include "plumbing/line_reader.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/text.hpp"

namespace kvq::commands {
namespace {

constexpr std::int32_t kMostLinesPerCall = 5000;

// Reads the page of the day log and numbers its first line (0 when that fails); false with the
// system's reason when the log cannot be read.
bool read_numbered_page(AppContext& context, std::int64_t before, std::size_t wanted,
                        LinePage& page, std::uint64_t& first_line, std::string& reason) {
    // Held until the function returns, so the page and its line number are taken under one lock.
    std::lock_guard lock(context.app_dir.mutex);
    const std::string path = (context.app_dir.value / day_log_name()).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    Result<LinePage> read = read_lines_before(fd, before, wanted);
    bool ok = read.ok();
    if (ok)
        page = std::move(*read);
    else
        reason = read.problem().log;
    // From here each step runs only if the ones before it succeeded, and all paths meet at the
    // close below, so the descriptor is not leaked.
    if (ok && ::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (ok)
        first_line = context.day_log_lines.line_number_at(fd, info, page.start);
    ::close(fd);
    return ok;
}

}  // namespace

Json get_log_lines(AppContext& context, std::int64_t before, std::int32_t max_lines) {
    // Clamped while still signed: 0 or -5 becomes 1 and 9000 becomes 5000, whereas a negative
    // number cast straight to size_t would be huge.
    const auto wanted = static_cast<std::size_t>(std::clamp(max_lines, 1, kMostLinesPerCall));
    LinePage page;
    std::uint64_t first_line = 0;
    std::string reason;
    if (!read_numbered_page(context, before, wanted, page, first_line, reason)) {
        log::error(log_texts::commands::kLogsNotRead + reason);
        return {{"end", 0},
                {"first_line_number", nullptr},
                {"lines", Json::array()},
                {"size", 0},
                {"start", 0}};
    }
    Json lines = Json::array();
    // JSON text has to be valid UTF-8, so stray bytes in a line are replaced instead of failing
    // the whole page.
    for (const std::string& line : page.lines)
        lines.push_back(to_utf8_lossy(line));
    return {{"end", page.end},
            {"first_line_number", first_line ? Json(first_line) : Json(nullptr)},
            {"lines", std::move(lines)},
            {"size", page.size},
            {"start", page.start}};
}

}  // namespace kvq::commands
