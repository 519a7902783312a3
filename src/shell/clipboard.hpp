// The desktop's clipboard for the page's "Paste": the web view refuses the page's own
// clipboard reads, so the shell reads it through GTK.
#pragma once

#include <optional>
#include <string>

namespace shell {

// The clipboard's text, or nothing when it holds none or the owner does not answer within two
// seconds. Call it off the event-loop thread: the answer arrives on that loop.
std::optional<std::string> clipboard_text();

}  // namespace shell
