/*
 * Imports share links and subscriptions into the configuration under the Xray mutex, the lock
 * shared by all these commands. add_sub imports first and stores the address afterwards, while
 * replace_sub and update_sub hand the address to the importer, which also fills the notes passed
 * on to the automatic refresh. Any failed import returns before a refresh is recorded.
 */
#include "commands/import_commands.hpp"

#include <mutex>

#include "autorun/subscription_refresh.hpp"
#include "config/config.hpp"
#include "core/json.hpp"
#include "core/logger.hpp"
#include "import/import_link.hpp"
#include "import/share_link.hpp"
#include "import/subscription.hpp"

namespace kvq::commands {
namespace {

// The lock ends with this function, so add_sub stores the address without holding it.
bool import_subscription(AppContext& context, const std::string& sub) {
    auto& XRAY = context.connection.xray();
    std::lock_guard lock(XRAY.mutex);
    return xray::add_sub(XRAY.value.path(), context.app_dir.mutex, sub);
}

void store_sub(const std::string& sub) {
    Config::update([&sub](Json& document) {
        document["sub"] = sub;
        log::info("Updated sub");
    });
}

}  // namespace

bool add_server(AppContext& context, const std::string& link) {
    log::info("Adding server xray: " + xray::redact_link(link));
    // Declared outside the block so that the lock covers only the import and the result can be
    // logged after its release.
    bool imported = false;
    {
        auto& XRAY = context.connection.xray();
        std::lock_guard lock(XRAY.mutex);
        imported = xray::add_server(XRAY.value.path(), link);
    }
    log::info(imported ? "Added server: Ok(\n    true,\n)" : "Added server: Err(\n    false,\n)");
    return imported;
}

bool add_sub(AppContext& context, const std::string& sub) {
    log::info("Adding sub: ");
    // A failed import leaves the previously stored address in place.
    if (!import_subscription(context, sub))
        return false;
    std::string stored = sub;
    // Removes every double quote, not just an outer pair: "ab"c" is stored as abc. The import
    // above received the text as given.
    std::erase(stored, '"');
    store_sub(stored);
    autorun::record_refresh({});  // the service's interval is learnt at the next refresh
    return true;
}

bool replace_sub(AppContext& context, const std::string& sub) {
    log::info("Replacing sub: ");
    std::string stored = sub;
    std::erase(stored, '"');
    auto& XRAY = context.connection.xray();
    std::lock_guard lock(XRAY.mutex);
    xray::FetchNotes notes;
    // Takes both forms of the address: the text as given and the one without quotes.
    if (!xray::replace_sub(XRAY.value.path(), context.app_dir.mutex, sub, stored, &notes))
        return false;
    autorun::record_refresh(notes);  // the automatic refresh counts from here
    return true;
}

bool update_sub(AppContext& context) {
    log::info("Updating sub");
    // The stored text is read under the lock, so a save that is running cannot be undone by a
    // refresh with the text it replaced.
    auto& XRAY = context.connection.xray();
    std::lock_guard lock(XRAY.mutex);
    const std::string sub = unquoted_text(member(*Config::read_shared(), "sub"));
    log::info("Sub in config: ");
    // Fewer than six bytes counts as no subscription, so "abcde" is refused before anything is
    // fetched.
    if (sub.size() < 6) {
        log::error("Tried to get an invalid sub");
        return false;
    }
    log::info("Adding sub");
    xray::FetchNotes notes;
    // The stored text was already unquoted above, so the same value serves as both forms.
    if (!xray::replace_sub(XRAY.value.path(), context.app_dir.mutex, sub, sub, &notes))
        return false;
    autorun::record_refresh(notes);
    return true;
}

}  // namespace kvq::commands
