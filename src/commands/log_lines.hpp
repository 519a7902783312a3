// A piece of today's log for the Logs view: lines read backwards from a byte offset, so the
// newest lines of a big log show at once and older ones are fetched as the user scrolls up.
#pragma once

#include <cstdint>

#include "app/context.hpp"
#include "plumbing/json.hpp"

namespace kvq::commands {

// Up to `max_lines` lines of the day log ending at byte offset `before` (-1, or any offset past
// the end: the end). Answers {"lines", "start", "end", "size", "first_line_number"}: `start` is
// the offset to pass as `before` for the lines above; `first_line_number` counts from 1 (null
// when the log cannot be read, which answers no lines and logs the reason).
Json get_log_lines(AppContext& context, std::int64_t before, std::int32_t max_lines);

}  // namespace kvq::commands
