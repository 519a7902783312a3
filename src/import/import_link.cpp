#include "import/import_link.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "config/config.hpp"
#include "config/update_lock.hpp"
#include "import/server_file.hpp"
#include "import/server_names.hpp"
#include "import/share_link.hpp"
#include "plumbing/atomic_file.hpp"
#include "plumbing/json.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"

namespace kvq::xray {
namespace {

// Entries are written to config.json in batches during a subscription import: rewriting the
// whole file per link would make a long list quadratic, one write at the end would lose
// everything on an interruption. A batch is at least this many entries and at least as many
// as are already stored, so the rewrites add up to a linear cost.
constexpr std::size_t kMinEntriesPerConfigWrite = 256;

bool write_server_file(const std::filesystem::path& file, const std::string& text,
                       Durability durability) {
    if (const Result<void> written = replace_file(file, text, durability); !written) {
        log::error(log_texts::import::kServerNotCreated + written.problem().log);
        return false;
    }
    return true;
}

std::filesystem::path server_file_of(const std::filesystem::path& folder, const std::string& name) {
    return folder / (name + ".json");
}

// Whether the server file `name` holds exactly `text`: the same link imported once more.
bool holds_text(const std::filesystem::path& folder, const std::string& name,
                const std::string& text) {
    const Result<std::string> stored = read_file(server_file_of(folder, name));
    return stored && *stored == text;
}

// Names `server` beside the servers `namer` knows and writes its file; its entry then carries
// that name. False when the file could not be written.
bool write_named(const std::filesystem::path& folder, PreparedServer& server, ServerNamer& namer,
                 Durability durability) {
    const std::string name = namer.name(server.key, [&](const std::string& candidate) {
        return holds_text(folder, candidate, server.file_text);
    });
    set_server_name(server.entry, name);
    return write_server_file(server_file_of(folder, name), server.file_text, durability);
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
    Result<PreparedServer> server = prepare_server(link, LinkSource::SubscriptionElement);
    if (!server) {
        log::error(server.problem().log);
        return std::nullopt;
    }
    return std::move(*server);
}

}  // namespace

bool add_server(const std::filesystem::path& servers_dir, std::string_view link) {
    Result<PreparedServer> server = prepare_server(link, LinkSource::ShareLink);
    if (!server) {
        log::error(server.problem().log);
        return false;
    }
    // File and entry under one update lock: a refresh in another process swaps the servers
    // folder only under it, so the file cannot land in a folder that is about to go.
    UpdateLock lock(Config::path());
    if (!lock.locked())
        throw ConfigLockError("Could not lock the configuration: nothing was changed");
    ServerNamer namer(member(*Config::read_shared(), "servers"));
    if (!write_named(servers_dir, *server, namer, Durability::Synced))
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
    ServerNamer namer(member(*Config::read_shared(), "servers"));
    for (std::string_view link : links) {
        auto server = prepare_element(link);
        if (!server)
            continue;
        if (!write_named(servers_dir, *server, namer, Durability::Deferred)) {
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

std::optional<std::vector<Json>> write_files_beside(const std::filesystem::path& folder,
                                                    const std::vector<std::string_view>& links,
                                                    const Json& servers) {
    ServerNamer namer(servers);
    std::vector<Json> entries;
    for (std::string_view link : links) {
        auto server = prepare_element(link);
        if (!server)
            continue;
        if (!write_named(folder, *server, namer, Durability::Deferred))
            return std::nullopt;
        log::info(log_texts::import::kAddedServer + server->host);
        entries.push_back(std::move(server->entry));
    }
    sync_filesystem(folder);
    return entries;
}

namespace {

// An element of a list being staged: its entry, and what its name is chosen by.
struct StagedElement {
    std::size_t link = 0;  // its position in the list
    Json entry;
    std::size_t text_hash = 0;
};

std::filesystem::path pending_file_of(const std::filesystem::path& folder, std::size_t element) {
    return folder / (std::to_string(element) + ".pending");
}

// The earlier element that is the same link as `server` (the same key and file text), if any.
// `same_key` lists the earlier elements by key.
std::optional<std::size_t> repeated_element(
    const std::filesystem::path& folder, const PreparedServer& server, std::size_t text_hash,
    const std::vector<StagedElement>& elements,
    std::unordered_map<std::string, std::vector<std::size_t>>& same_key) {
    auto& earlier = same_key[key_text(server.key)];
    for (std::size_t e : earlier) {
        if (elements[e].text_hash != text_hash)
            continue;
        if (const Result<std::string> text = read_file(pending_file_of(folder, e));
            text && *text == server.file_text)
            return e;
    }
    earlier.push_back(elements.size());
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::optional<Json>>> stage_subscription_files(
    const std::filesystem::path& folder, const std::vector<std::string_view>& links,
    const Json& previous) {
    // Names are chosen over the whole list (a server matched further down keeps its name), so
    // each file is written under a passing name first and renamed once all are known.
    std::vector<StagedElement> elements;
    std::vector<ServerKey> keys;
    std::vector<std::optional<std::size_t>> repeats;
    std::unordered_map<std::string, std::vector<std::size_t>> same_key;
    for (std::size_t i = 0; i < links.size(); ++i) {
        auto server = prepare_element(links[i]);
        if (!server)
            continue;
        const std::size_t text_hash = std::hash<std::string>{}(server->file_text);
        if (!write_server_file(pending_file_of(folder, elements.size()), server->file_text,
                               Durability::Deferred))
            return std::nullopt;
        log::info(log_texts::import::kAddedServer + server->host);
        repeats.push_back(repeated_element(folder, *server, text_hash, elements, same_key));
        keys.push_back(std::move(server->key));
        elements.push_back({i, std::move(server->entry), text_hash});
    }
    const std::vector<std::string> names = names_for_list(keys, repeats, previous);
    std::vector<std::optional<Json>> entries(links.size());
    for (std::size_t e = 0; e < elements.size(); ++e) {
        std::error_code error;
        std::filesystem::rename(pending_file_of(folder, e), server_file_of(folder, names[e]),
                                error);
        if (error) {
            log::error(log_texts::import::kServerNotCreated + error.message());
            return std::nullopt;
        }
        set_server_name(elements[e].entry, names[e]);
        entries[elements[e].link] = std::move(elements[e].entry);
    }
    sync_filesystem(folder);
    return entries;
}

}  // namespace kvq::xray
