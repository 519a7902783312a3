// The one place that knows which WebKitGTK API (4.1 with libsoup 3, or 4.0 with libsoup 2.4) the
// shell is built against; the rest of the shell is written once.
#pragma once

#include <webkit2/webkit2.h>

namespace shell::compat {

// Response headers for a custom-scheme answer; both APIs take ownership of the headers.
inline SoupMessageHeaders* new_response_headers() {
    return soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
}

}  // namespace shell::compat
