#include "main/idle_trim.hpp"

#include <glib.h>
#include <malloc.h>

#include <atomic>

namespace kvq::desktop {
namespace {

// Commands over thousands of servers (get_servers, test_servers, an import) run on many task
// threads; what they free stays in per-thread arenas, kept by the allocator for reuse that does
// not come. Returning it when the page goes quiet keeps the resident size near its start.
constexpr guint kQuietMilliseconds = 1000;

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

void call_answered() {
    if (--in_flight == 0)
        g_timeout_add(kQuietMilliseconds, trim_if_still_quiet, GUINT_TO_POINTER(last_call.load()));
}

}  // namespace kvq::desktop
