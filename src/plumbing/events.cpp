/*
 * Passes named events to one replaceable sink.
 */
#include "plumbing/events.hpp"

namespace kvq::events {

void Channel::set_sink(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void Channel::emit(const std::string& name, const Json& payload) const {
    // Called through a copy after unlocking, so a sink may itself call set_sink.
    Sink sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    if (sink)
        sink(name, payload);
}

}  // namespace kvq::events
