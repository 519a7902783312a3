// Writing a whole text to a descriptor, for the small line protocols between our processes.
#pragma once

#include <string_view>

namespace kvq {

// Writes all of `text`, retrying short and interrupted writes. A socket is written without
// raising SIGPIPE when its other end is gone; false on any failure.
bool write_all(int fd, std::string_view text);

}  // namespace kvq
