// The connection as the back end knows it, so the page can always ask for the truth (after a
// reload, say) and is told when it changes: which core serves, for which server, or why the last
// start failed or the connection was lost. A core that exits by itself while connected has the
// user's proxy settings put back at once.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "core/json.hpp"

namespace kvq::connection {

enum class Mode { Xray, Clash };

// {"serving", "mode": "xray"|"clash"|null, "server": domain|null, "problem": text|null}
Json current();

// A start that serves: `server` is the domain in Xray mode, nothing in Clash mode.
void serving(Mode mode, std::optional<std::string> server, pid_t pid);

// A start that failed; `problem` is empty when there is nothing more to say than that.
void start_failed(const std::string& problem);

// The cores were stopped on purpose.
void stopped();

// Whether the last started core has exited by itself since (and no stop or start came after).
bool lost();

// From now on a serving core that exits by itself puts the proxy back and tells the page.
void watch_cores();

}  // namespace kvq::connection
