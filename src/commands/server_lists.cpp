/*
 * Clears the imported servers, lists and deletes the manual links in config.json, and reads the
 * whole day log. Links are changed inside a Config update; the log is read under the app folder's
 * lock.
 */
#include "commands/server_lists.hpp"

#include <mutex>

#include "app/setup.hpp"
#include "config/config.hpp"
#include "plumbing/atomic_file.hpp"
#include "plumbing/json.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/text.hpp"
#include "servers/remove_servers.hpp"

namespace kvq::commands {

void clear(AppContext& context) {
    log::info(log_texts::commands::kClear);
    // No lock is taken here: app_dir is handed over together with its mutex.
    servers::remove_servers(context.app_dir);
}

std::vector<std::string> get_manual_servers() {
    log::info(log_texts::commands::kGettingManualServers);
    // Kept in a variable because `document` refers into it for the rest of the function.
    const auto shared = Config::read_shared();
    const Json& document = *shared;
    std::vector<std::string> links;
    if (!document.is_object())
        return links;
    auto list = document.find("manual_servers");
    if (list == document.end() || !list->is_array())
        return links;
    for (const Json& link : *list) {
        if (link.is_string())
            links.push_back(link.get<std::string>());
    }
    return links;
}

void delete_manual_server(std::uint64_t index) {
    log::info(log_texts::commands::kDeletingManualServer);
    Config::update_if([index](Json& document) {
        auto list = document.find("manual_servers");
        // The order matters: the list must exist before it is looked into. With three links, index
        // 2 is the last one accepted.
        if (list == document.end() || !list->is_array() || index >= list->size()) {
            log::error("ERROR: No manual server at index " + std::to_string(index));
            return false;
        }
        list->erase(static_cast<std::size_t>(index));
        return true;
    });
    log::info(log_texts::commands::kDeletedManualServer);
}

std::string get_logs(AppContext& context) {
    // The lambda limits the lock to the read; checking and logging come after it is released.
    Result<std::string> text = [&] {
        std::lock_guard lock(context.app_dir.mutex);
        return read_file(context.app_dir.value / day_log_name());
    }();
    // One invalid byte refuses the whole text, unlike get_log_lines, which replaces it. Made a
    // failure here, it shares the logging below.
    if (text && !is_valid_utf8(*text))
        text = fail({}, "stream did not contain valid UTF-8");
    if (!text) {
        log::error(log_texts::commands::kLogsNotRead + text.problem().log);
        return {};
    }
    return std::move(*text);
}

}  // namespace kvq::commands
