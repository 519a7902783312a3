// Importing share links into the servers folder and config.json: one link typed by the user,
// or the elements of a subscription list in a batch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumbing/json.hpp"

namespace kvq::xray {

// Imports one share link: writes its server file (mode 0600) and appends its server entry to
// `servers` and the link to `manual_servers`. False when the link is rejected or a write fails;
// the reason is logged.
bool add_server(const std::filesystem::path& servers_dir, std::string_view link);

struct SubscriptionImport {
    std::size_t imported = 0;  // elements whose file and entry were written
    bool written = true;       // false when a server file or a batch of entries failed to write
};

// Imports subscription elements in order. Each element's server file is written before the next
// is read; the server entries are appended to `servers` in batches, so the cost per link does
// not grow with the list. An element that does not fit the grammar is logged and skipped; one
// whose file or entry cannot be written (a full disk) is logged and makes the import incomplete.
SubscriptionImport add_subscription_servers(const std::filesystem::path& servers_dir,
                                            const std::vector<std::string_view>& links);

// Writes the server file of every element that fits the grammar into `folder`, beside the
// servers that `servers` (config.json's array) lists, which keep their names (flushed once at
// the end), and returns their server entries in order, touching no configuration. Elements that
// do not fit are logged and skipped; nothing is returned when a file cannot be written.
std::optional<std::vector<Json>> write_files_beside(const std::filesystem::path& folder,
                                                    const std::vector<std::string_view>& links,
                                                    const Json& servers);

// Writes the server files of a list that replaces the entries `previous` into `folder`, an
// empty staging folder, each element named as server_names.hpp's names_for_list matches it
// (the same link twice shares one file), and returns each link's server entry (nothing for one
// that does not fit the grammar), touching no configuration. Nothing when a file cannot be
// written.
std::optional<std::vector<std::optional<Json>>> stage_subscription_files(
    const std::filesystem::path& folder, const std::vector<std::string_view>& links,
    const Json& previous);

}  // namespace kvq::xray
