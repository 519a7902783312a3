/*
 * Turns a subscription, given as an address or as base64 text, into server files and configuration
 * entries. read_subscription_list yields the decoded list, one link per line. add_sub stores the
 * subscription first and then imports into the live folder, while replace_sub_with_list writes a
 * staging folder and has swap_in_servers exchange it and store the entries together. Both put the
 * configuration's manual links after the subscription's own.
 */
#include "import/subscription.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "import/import_link.hpp"
#include "import/servers_swap.hpp"
#include "import/staged_servers.hpp"
#include "plumbing/atomic_file.hpp"
#include "plumbing/base64.hpp"
#include "plumbing/http_client.hpp"
#include "plumbing/json.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/text.hpp"

namespace kvq::xray {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";
constexpr const char* kUpdateIntervalHeader = "profile-update-interval";

void create_servers_folder(const std::filesystem::path& servers_dir, std::mutex& data_dir_lock) {
    std::lock_guard lock(data_dir_lock);
    create_private_folder(servers_dir);
}

// The subscription body: fetched for an address, the text itself otherwise. Any text that
// begins with "https://" is an address, the bare prefix too (its fetch fails). Log lines never
// carry the address or the body.
std::optional<std::string> subscription_body(std::string_view sub, FetchNotes* notes) {
    if (sub.starts_with(kHttpsPrefix)) {
        log::info(log_texts::import::kSubIsAddress);
        http::Request request;
        request.url = std::string(sub);
        request.wanted_headers = {kUpdateIntervalHeader};
        Result<http::Response> response = http::get(request);
        if (!response) {
            log::error(log_texts::import::kSubNotFetched + response.problem().log);
            // `notes` is optional, so each use tests it. The caller gets the problem's sentence,
            // the log its separate log text.
            if (notes)
                notes->unreachable = response.problem().sentence;
            return std::nullopt;
        }
        std::string body = to_utf8_lossy(response->body);
        log::info(log_texts::import::kSubFetched);
        if (notes && response->headers.contains(kUpdateIntervalHeader))
            notes->update_interval = response->headers[kUpdateIntervalHeader];
        return body;
    }
    log::info(log_texts::import::kSubIsManual);
    return std::string(sub);
}

constexpr const char* kManualLinkNotText =
    "ERROR: A manual server link in the config is not a string";

// The links of `manual_servers` (none when it is missing or not a list), or nothing when one of
// them is not a string.
std::optional<std::vector<std::string>> manual_links_of(const Json& document) {
    // An empty list and no value mean different things here: without manual servers the import
    // goes on, while a single entry that is not a string makes the callers give up.
    std::vector<std::string> links;
    const Json manual = member(document, "manual_servers");
    if (!manual.is_array())
        return links;
    for (const Json& link : manual) {
        if (!link.is_string())
            return std::nullopt;
        links.push_back(link.get<std::string>());
    }
    return links;
}

// Stores the text as received and reads the manual links of the same document into
// `manual_links` (nothing there when one of them is not a string). False when the configuration
// could not be written.
bool store_sub_and_read_manual_links(std::string_view sub,
                                     std::optional<std::vector<std::string>>& manual_links) {
    // The links are read inside the update, so they come from the very document being written. The
    // callback returns true even when a link is not a string: the subscription is still stored,
    // and add_sub reports the bad link afterwards.
    const bool stored = Config::update_if([&](Json& document) {
        document["sub"] = std::string(sub);
        log::info(log_texts::import::kSubStored);
        manual_links = manual_links_of(document);
        return true;
    });
    if (stored)
        log::info(log_texts::import::kConfigUpdated);
    return stored;
}

}  // namespace

// The lines are views into `text`, which must outlive them. There is always at least one: empty
// text gives one empty line, and "a\nb\n" gives "a", "b" and "", so the logged server count
// includes a trailing empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find('\n', start)) != std::string_view::npos; start = at + 1) {
        lines.push_back(text.substr(start, at - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::optional<std::string> read_subscription_list(std::string_view sub, FetchNotes* notes) {
    log::info(log_texts::import::kClientCreated);
    const auto body = subscription_body(sub, notes);
    if (!body)
        return std::nullopt;
    Result<std::string> decoded = base64::decode(*body);
    if (!decoded) {
        log::error(log_texts::import::kNotBase64 + decoded.problem().log);
        return std::nullopt;
    }
    log::info(log_texts::import::kSubDecoded);
    // Checked strictly, not repaired: replacement characters would silently alter the links.
    if (!is_valid_utf8(*decoded)) {
        log::error("ERROR: The decoded sub is not UTF-8 text");
        return std::nullopt;
    }
    log::info(log_texts::import::kSubParsed);
    return std::move(*decoded);
}

bool add_sub(const std::filesystem::path& servers_dir, std::mutex& data_dir_lock,
             std::string_view sub, FetchNotes* notes) {
    log::info(log_texts::import::kAddingSubXray);
    create_servers_folder(servers_dir, data_dir_lock);
    log::info(log_texts::import::kFolderCreated);
    // Fetching and decoding come before the configuration is touched, so a list that cannot be
    // read leaves the stored subscription as it was.
    const auto decoded = read_subscription_list(sub, notes);
    if (!decoded)
        return false;

    std::optional<std::vector<std::string>> manual_links;
    if (!store_sub_and_read_manual_links(sub, manual_links))
        return false;
    std::vector<std::string_view> links = split_lines(*decoded);
    log::info(log_texts::import::got_servers(links.size()));
    if (!manual_links) {
        log::error(kManualLinkNotText);
        return false;
    }
    // `links` now points into both `decoded` and `manual_links`, so neither may be changed or
    // destroyed before the import returns.
    links.insert(links.end(), manual_links->begin(), manual_links->end());
    return add_subscription_servers(servers_dir, links).written;
}

namespace {

// Writes the servers of the decoded list, then those of the manual links, into `folder`, named
// as they were among `previous` (the entries stored now); nothing when the list holds no
// importable server or a file cannot be written.
std::optional<StagedList> stage_servers(const std::filesystem::path& folder,
                                        std::string_view decoded,
                                        const std::vector<std::string>& manual_links,
                                        const Json& previous) {
    std::vector<std::string_view> links = split_lines(decoded);
    // Marks the border between the two kinds of link, as `entries` is read by the same index as
    // `links`. With 3 lines and 2 manual links, 0 to 2 are the subscription's and 3 to 4 the
    // manual ones.
    const std::size_t listed = links.size();
    log::info(log_texts::import::got_servers(listed));
    links.insert(links.end(), manual_links.begin(), manual_links.end());
    auto entries = stage_subscription_files(folder, links, previous);
    if (!entries)
        return std::nullopt;
    StagedList list{{}, {}, {}};
    for (std::size_t i = 0; i < listed; ++i) {
        if ((*entries)[i])
            list.entries.push_back(std::move(*(*entries)[i]));
    }
    // Only the subscription's own servers count: manual links that import well do not save an
    // otherwise empty list, so it cannot replace the servers in use.
    if (list.entries.empty()) {
        log::error("ERROR: The sub holds no server that can be imported");
        return std::nullopt;
    }
    // A manual link without an entry is recorded as null, not left out: at the swap manual_entries
    // then knows it was already tried and skips it, where an unknown link would be imported
    // afresh. A link listed twice has one key, and its last entry stays.
    for (std::size_t i = listed; i < links.size(); ++i)
        list.manual[manual_links[i - listed]] = (*entries)[i] ? *(*entries)[i] : Json(nullptr);
    return list;
}

}  // namespace

bool replace_sub_with_list(const std::filesystem::path& servers_dir, std::mutex& data_dir_lock,
                           std::string_view decoded, const std::string& stored_sub) {
    // Must come first: it may change the live folder and the stored entries, which are read next,
    // and it deletes any folder at the staging path, so it cannot run once `staged` exists.
    settle_servers_swap(servers_dir, data_dir_lock);
    const auto document = Config::read_shared();
    const auto manual_links = manual_links_of(*document);
    if (!manual_links) {
        log::error(kManualLinkNotText);
        return false;
    }

    // Its destructor clears the staging path on every return: the new files after a failure, the
    // previous ones after a successful swap. It has to live until swap_in_servers is done, since
    // that may need the previous folder to swap back.
    StagedServersFolder staged(servers_dir, data_dir_lock);
    // These manual links are a snapshot. swap_in_servers reads the configuration again under the
    // update lock, so links added or removed meanwhile are still respected.
    auto list = stage_servers(staged.path(), decoded, *manual_links, member(*document, "servers"));
    if (!list)
        return false;
    list->sub = stored_sub;
    return swap_in_servers(servers_dir, staged.path(), data_dir_lock, *list);
}

std::optional<std::string> stored_sub() {
    const Json sub = member(*Config::read_shared(), "sub");
    const std::string text = compact(sub);
    // The length is measured on the compact JSON text, not on the string that is returned. A value
    // that is not a string fails here too and takes the same log line.
    if (sub.is_string() && text.size() >= 6)
        return sub.get<std::string>();
    log::error(log_texts::import::kStoredSubInvalid + text);
    return std::nullopt;
}

}  // namespace kvq::xray
