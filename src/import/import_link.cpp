#include "import/import_link.hpp"

#include <algorithm>

#include "config/config.hpp"
#include "config/update_lock.hpp"
#include "core/atomic_file.hpp"
#include "core/json.hpp"
#include "core/log_texts.hpp"
#include "core/logger.hpp"
#include "import/server_file.hpp"
#include "import/share_link.hpp"

namespace kvq::xray {
namespace {

// Entries are written to config.json in batches during a subscription import: rewriting the
// whole file per link would make a long list quadratic, one write at the end would lose
// everything on an interruption. A batch is at least this many entries and at least as many
// as are already stored, so the rewrites add up to a linear cost.
constexpr std::size_t kMinEntriesPerConfigWrite = 256;

bool write_server_file(const std::filesystem::path& servers_dir, const PreparedServer& server,
                       Durability durability) {
    std::string reason;
    if (!replace_file(servers_dir / (server.address + ".json"), server.file_text, reason,
                      durability)) {
        log::error(log_texts::import::kServerNotCreated + reason);
        return false;
    }
    return true;
}

// Appends entries to `servers` (and links to `manual_servers`) in one exclusive update. Each
// entry is logged once the stored `servers` is known to take it. False when nothing was stored.
bool append_to_config(const std::vector<Json>& entries, const std::vector<std::string>& links) {
    return Config::update_if([&](Json& document) {
        auto servers = document.find("servers");
        if (servers == document.end() || !servers->is_array()) {
            log::error(log_texts::import::kServersNotArray);
            return false;
        }
        for (const Json& entry : entries) {
            log::info(compact(entry));
            servers->push_back(entry);
        }
        if (!links.empty()) {
            Json& manual = document["manual_servers"];
            if (!manual.is_array())
                manual = Json::array();
            for (const std::string& link : links)
                manual.push_back(link);
        }
        return true;
    });
}

std::optional<PreparedServer> prepare_element(std::string_view link) {
    log::info(log_texts::import::kAddingServer + redact_link(link));
    std::string error;
    auto server = prepare_server(link, LinkSource::SubscriptionElement, error);
    if (!server)
        log::error(error);
    return server;
}

}  // namespace

bool add_server(const std::filesystem::path& servers_dir, std::string_view link) {
    std::string error;
    const auto server = prepare_server(link, LinkSource::ShareLink, error);
    if (!server) {
        log::error(error);
        return false;
    }
    // File and entry under one update lock: a refresh in another process swaps the servers
    // folder only under it, so the file cannot land in a folder that is about to go.
    UpdateLock lock(Config::path());
    if (!lock.locked())
        throw ConfigLockError("Could not lock the configuration: nothing was changed");
    if (!write_server_file(servers_dir, *server, Durability::Synced))
        return false;
    return append_to_config({server->entry}, {std::string(link)});
}

SubscriptionImport add_subscription_servers(const std::filesystem::path& servers_dir,
                                            const std::vector<std::string_view>& links) {
    std::vector<Json> pending;
    SubscriptionImport result;
    const auto flush = [&] {
        if (pending.empty())
            return;
        sync_filesystem(servers_dir);  // entries only ever name server files that are on disk
        if (append_to_config(pending, {})) {
            log::info(log_texts::import::kConfigUpdatedLast);
            result.imported += pending.size();
        } else {
            result.written = false;
        }
        pending.clear();
    };
    for (std::string_view link : links) {
        const auto server = prepare_element(link);
        if (!server)
            continue;
        if (!write_server_file(servers_dir, *server, Durability::Deferred)) {
            result.written = false;
            continue;
        }
        log::info(log_texts::import::kAddedServer + server->host);
        pending.push_back(server->entry);
        if (pending.size() >= std::max(kMinEntriesPerConfigWrite, result.imported))
            flush();
    }
    flush();
    return result;
}

std::optional<std::vector<Json>> write_subscription_files(
    const std::filesystem::path& folder, const std::vector<std::string_view>& links) {
    std::vector<Json> entries;
    for (std::string_view link : links) {
        const auto server = prepare_element(link);
        if (!server)
            continue;
        if (!write_server_file(folder, *server, Durability::Deferred))
            return std::nullopt;
        log::info(log_texts::import::kAddedServer + server->host);
        entries.push_back(server->entry);
    }
    sync_filesystem(folder);
    return entries;
}

}  // namespace kvq::xray
