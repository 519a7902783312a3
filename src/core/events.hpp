// News for the page that answers no question (a core that exited, a proxy put back): named
// events with a JSON payload, handed to whoever shows the page. Without a sink they go nowhere.
#pragma once

#include <functional>
#include <string>

#include "core/json.hpp"

namespace kvq::events {

using Sink = std::function<void(const std::string& name, const Json& payload)>;

// The desktop program sets one at start-up; it may be called from any thread.
void set_sink(Sink sink);

void emit(const std::string& name, const Json& payload);

}  // namespace kvq::events
