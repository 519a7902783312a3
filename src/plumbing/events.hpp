// News for the page that answers no question (a core that exited, a proxy put back): named
// events with a JSON payload, handed to whoever shows the page. Without a sink they go nowhere.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "plumbing/json.hpp"

namespace kvq::events {

using Sink = std::function<void(const std::string& name, const Json& payload)>;

class Channel {
  public:
    // The desktop program sets one once its window exists; it may be called from any thread.
    void set_sink(Sink sink);

    void emit(const std::string& name, const Json& payload) const;

  private:
    mutable std::mutex mutex_;
    Sink sink_;
};

}  // namespace kvq::events
