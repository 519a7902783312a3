#include "main/idle_trim.hpp"

#include <glib.h>
#include <malloc.h>

#include <atomic>

#include "plumbing/logger.hpp"
#include "plumbing/mapped_file_pages.hpp"

namespace kvq::desktop {
namespace {

// Commands over thousands of servers (get_servers, test_servers, an import) run on many task
// threads; what they free stays in per-thread arenas, kept by the allocator for reuse that does
// not come. Returning it when the page goes quiet keeps the resident size near its start.
constexpr guint kQuietMilliseconds = 1000;
// Long enough for the network process to have ended and WebKit's own threads to have wound down.
constexpr guint kAfterViewsSeconds = 2;

std::atomic<int> in_flight{0};
std::atomic<unsigned> last_call{0};  // counts calls, so a timer knows whether one came since

gboolean trim_if_still_quiet(gpointer data) {
    const auto armed_at = GPOINTER_TO_UINT(data);
    if (in_flight.load() == 0 && last_call.load() == armed_at)
        malloc_trim(0);
    return G_SOURCE_REMOVE;
}

}  // namespace

void call_started() {
    ++in_flight;
    ++last_call;
}

void let_go_of_engine_memory_soon(std::function<bool()> window_shown) {
    g_timeout_add_seconds_full(
        G_PRIORITY_LOW, kAfterViewsSeconds,
        [](gpointer data) -> gboolean {
            if ((*static_cast<std::function<bool()>*>(data))())
                return G_SOURCE_REMOVE;
            malloc_trim(0);
            const auto kib = let_go_of_clean_startup_pages();
            log::info("Hidden: let go of " + std::to_string(kib / 1024) +
                      " MiB of mapped library pages");
            return G_SOURCE_REMOVE;
        },
        new std::function<bool()>(std::move(window_shown)),
        [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

void call_answered() {
    if (--in_flight == 0)
        g_timeout_add(kQuietMilliseconds, trim_if_still_quiet, GUINT_TO_POINTER(last_call.load()));
}

}  // namespace kvq::desktop
