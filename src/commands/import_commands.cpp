#include "commands/import_commands.hpp"

#include <mutex>

#include "autorun/subscription_refresh.hpp"
#include "config/config.hpp"
#include "import/import_link.hpp"
#include "import/share_link.hpp"
#include "import/subscription.hpp"
#include "plumbing/json.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/text.hpp"

namespace kvq::commands {
namespace {

SubImport import_subscription(AppContext& context, const std::string& sub) {
    auto& XRAY = context.connection.xray();
    std::lock_guard lock(XRAY.mutex);
    xray::FetchNotes notes;
    if (!xray::add_sub(XRAY.value.servers_dir(), context.app_dir.mutex, sub, &notes))
        return xray::not_imported(notes);
    return {};
}

// No subscription stored, or only blanks: the user added servers by hand and has none.
bool holds_no_subscription(const Json& config) {
    const Json sub = member(config, "sub");
    return sub.is_null() || (sub.is_string() && trim_white_space(sub.get<std::string>()).empty());
}

void store_sub(const std::string& sub) {
    Config::update([&sub](Json& document) {
        document["sub"] = sub;
        log::info(log_texts::import::kSubUpdated);
    });
}

}  // namespace

bool add_server(AppContext& context, const std::string& link) {
    log::info(log_texts::import::kAddingServer + xray::redact_link(link));
    bool imported = false;
    {
        auto& XRAY = context.connection.xray();
        std::lock_guard lock(XRAY.mutex);
        imported = xray::add_server(XRAY.value.servers_dir(), link);
    }
    log::info(imported ? log_texts::commands::kAddedServerOk
                       : log_texts::commands::kAddedServerErr);
    // The main window's list shows the new server at once, not at its next load.
    if (imported)
        context.events.emit("servers", Json::object());
    return imported;
}

SubImport add_sub(AppContext& context, const std::string& sub) {
    log::info(log_texts::commands::kAddingSub);
    std::lock_guard importing(context.subscription_mutex);
    if (auto imported = import_subscription(context, sub); !imported)
        return imported;
    std::string stored = sub;
    std::erase(stored, '"');
    store_sub(stored);
    autorun::record_refresh({});  // the service's interval is learnt at the next refresh
    return {};
}

// Downloads `sub` with the subscription lock held and XRAY free, then writes its servers under
// XRAY's lock, storing `stored` as the subscription.
SubImport fetch_and_replace(AppContext& context, const std::string& sub,
                            const std::string& stored) {
    log::info(log_texts::import::kAddingSubXray);
    xray::FetchNotes notes;
    const auto decoded = xray::read_subscription_list(sub, &notes);
    if (!decoded)
        return xray::not_imported(notes);
    {
        auto& XRAY = context.connection.xray();
        std::lock_guard lock(XRAY.mutex);
        if (!xray::replace_sub_with_list(XRAY.value.servers_dir(), context.app_dir.mutex, *decoded,
                                         stored))
            return fail(SubFault::NotImported);
        autorun::record_refresh(notes);  // the automatic refresh counts from here
    }
    // Whoever asked for it, the window's list and the tray's servers follow, and what the
    // window said of a failed refresh is over.
    context.events.emit("servers", Json::object());
    xray::tell_refresh(context.events, {});
    return {};
}

SubImport replace_sub(AppContext& context, const std::string& sub) {
    log::info("Replacing sub: ");
    std::string stored = sub;
    std::erase(stored, '"');
    std::lock_guard refreshing(context.subscription_mutex);
    return fetch_and_replace(context, sub, stored);
}

SubImport update_sub(AppContext& context) {
    log::info(log_texts::commands::kUpdatingSub);
    // The stored text is read under the subscription lock, so a replacement that is running
    // cannot be undone by a refresh with the text it replaced.
    std::lock_guard refreshing(context.subscription_mutex);
    const auto config = Config::read_shared();
    if (holds_no_subscription(*config)) {
        log::info("No subscription to refresh");
        return fail(SubFault::NoSubscription,
                    "There is no subscription to refresh: your servers were added by hand and stay "
                    "as they are.");
    }
    const std::string sub = unquoted_text(member(*config, "sub"));
    log::info(log_texts::commands::kSubInConfig);
    if (sub.size() < 6) {
        log::error(log_texts::commands::kSubTooShort);
        return fail(SubFault::NotImported);
    }
    log::info(log_texts::commands::kStoringSub);
    return fetch_and_replace(context, sub, sub);
}

}  // namespace kvq::commands
