#include "autorun/subscription_refresh.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "autorun/refresh_schedule.hpp"
#include "config/config.hpp"
#include "import/import_failure.hpp"
#include "plumbing/logger.hpp"

namespace kvq::autorun {
namespace {

using namespace std::chrono_literals;

// The timer looks at config.json again at least this often: a refresh by hand, a new
// subscription or a changed clock move the next refresh.
constexpr auto kLongestSleep = std::chrono::seconds(10min);
// Start-up and the first page load come first.
constexpr auto kFirstLook = 5s;

std::optional<std::string> file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stored subscription when it is an address to fetch; a list typed in by hand has none.
std::optional<std::string> stored_address(const Json& config) {
    std::string sub = unquoted_text(member(config, "sub"));
    if (!sub.starts_with("https://"))
        return std::nullopt;
    return sub;
}

std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch())
        .count();
}

}  // namespace

const char* name_of(RefreshOutcome outcome) {
    switch (outcome) {
        case RefreshOutcome::NotDue:
            return "not_due";
        case RefreshOutcome::NothingToFetch:
            return "nothing_to_fetch";
        case RefreshOutcome::Refreshed:
            return "refreshed";
        case RefreshOutcome::Failed:
            return "failed";
    }
    return "failed";
}

void record_refresh(const xray::FetchNotes& notes) {
    store_record({seconds_now(), interval_hours(notes.update_interval)});
}

RefreshRecord current_record(const Json& config) {
    const RefreshRecord record = read_record(config);
    const auto moved = brought_back_to(record, Clock::now());
    if (!moved)
        return record;
    log::info("The last refresh is recorded in the future (the clock was wrong); counted from now");
    store_record(*moved);
    return *moved;
}

namespace {

// Whether a refresh is wanted now; the outcome to answer instead when it is not (no address to
// fetch, or refreshed not long ago).
std::optional<RefreshOutcome> reason_to_skip(const Json& config) {
    if (!stored_address(config))
        return RefreshOutcome::NothingToFetch;
    if (until_due(current_record(config), Clock::now()) > 0s)
        return RefreshOutcome::NotDue;
    return std::nullopt;
}

// The window says why until a refresh succeeds.
RefreshOutcome failed(AppContext& context, const xray::SubImport& why) {
    xray::tell_refresh(context.events, why);
    return RefreshOutcome::Failed;
}

}  // namespace

RefreshOutcome refresh_if_due(AppContext& context) {
    auto& XRAY = context.connection.xray();
    // An import, refresh or replacement under way (the user's own) ends first: it may leave
    // nothing due, and none can change the subscription until this one is written.
    std::lock_guard refreshing(context.subscription_mutex);
    const auto config = Config::read_shared();
    if (const auto skip = reason_to_skip(*config))
        return *skip;
    const auto address = *stored_address(*config);
    log::info("Refreshing the subscription by itself");
    // Fetched without XRAY's lock, which a disconnect and the exit routine need at once.
    xray::FetchNotes notes;
    const auto decoded = xray::read_subscription_list(address, &notes);
    if (!decoded)
        return failed(context, xray::not_imported(notes));
    std::string server;
    bool listed = false;
    bool file_changed = false;
    bool replaced = false;
    {
        std::lock_guard lock(XRAY.mutex);
        const Json connection = context.connection.state();
        if (connection["serving"] == true && connection["server"].is_string())
            server = connection["server"].get<std::string>();
        const auto server_file = XRAY.value.servers_dir() / (server + ".json");
        const auto before = server.empty() ? std::nullopt : file_text(server_file);
        replaced = xray::replace_sub_with_list(XRAY.value.servers_dir(), context.app_dir.mutex,
                                               *decoded, address);
        if (replaced) {
            const auto after = server.empty() ? std::nullopt : file_text(server_file);
            listed = after.has_value();
            file_changed = before != after;
            record_refresh(notes);  // under the lock, so the next to take it sees it done
        }
    }
    if (!replaced)
        return failed(context, fail(xray::SubFault::NotImported));
    log::info("Subscription refreshed; next in " +
              std::to_string(interval_hours(notes.update_interval)) + " hours");
    // XRAY is free again: the owner takes its own lock first, then XRAY.
    if (!server.empty())
        context.connection.server_refreshed(server, listed, file_changed);
    context.events.emit("servers", Json::object());
    xray::tell_refresh(context.events, {});
    return RefreshOutcome::Refreshed;
}

RefreshTimer::RefreshTimer(AppContext& context)
    : context_(context),
      worker_("The subscription refresh timer", {kFirstLook, kLongestSleep},
              [this] { return look(); }) {}

PeriodicWorker::Pause RefreshTimer::look() {
    const auto now = Clock::now();
    const auto wait = failures_ > 0
                          ? std::chrono::duration_cast<std::chrono::seconds>(retry_at_ - now)
                          : until_due(current_record(*Config::read_shared()), now);
    if (wait > 0s)
        return std::clamp<std::chrono::seconds>(wait, 1s, kLongestSleep);
    switch (refresh_if_due(context_)) {
        case RefreshOutcome::Failed:
            // Once per run of failures: the import's own lines say what went wrong each time.
            if (failures_++ == 0)
                log::error(
                    "ERROR: The subscription could not be refreshed; trying again "
                    "later, with a growing pause");
            retry_at_ = Clock::now() + retry_delay(failures_);
            break;
        case RefreshOutcome::NothingToFetch:
            failures_ = 0;
            return kLongestSleep;
        default:
            failures_ = 0;
            break;
    }
    return 0s;  // the next look works out the pause
}

}  // namespace kvq::autorun
