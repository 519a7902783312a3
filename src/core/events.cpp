/*
 * Holds one process-wide sink behind a mutex and passes named events to it on the emitting thread.
 */
#include "core/events.hpp"

#include <mutex>

namespace kvq::events {
namespace {

std::mutex sink_mutex;
Sink current_sink;

}  // namespace

void set_sink(Sink sink) {
    std::lock_guard lock(sink_mutex);
    current_sink = std::move(sink);
}

void emit(const std::string& name, const Json& payload) {
    Sink sink;
    {
        // The copy lets the sink run unlocked, so it may itself call emit or set_sink.
        std::lock_guard lock(sink_mutex);
        sink = current_sink;
    }
    if (sink)
        sink(name, payload);
}

}  // namespace kvq::events
