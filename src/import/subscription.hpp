// Subscription import: getting the list (HTTPS fetch or a manual base64 text), decoding it and
// importing every share link in it plus the user's manual links.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::xray {

// What the fetch learnt besides the list: the refresh interval the service asks for (the
// `profile-update-interval` header, in hours, as sent), and, when the service could not be
// reached at all, why in plain words (http::Failure::unreachable).
struct FetchNotes {
    std::optional<std::string> update_interval;
    std::string unreachable;
};

// The controller's add_sub: imports the subscription text `sub` into `servers_dir` and
// config.json. Call with the XRAY lock held; `data_dir_lock` (the data folder's) is taken while
// the servers folder is created. False on a failed fetch, a body that is not canonical base64 of
// UTF-8 text, or a manual link that is not a string; `notes` hears why a fetch failed.
bool add_sub(const std::filesystem::path& servers_dir, std::mutex& data_dir_lock,
             std::string_view sub, FetchNotes* notes = nullptr);

// The decoded list of a subscription text: fetched when it is an address, the text itself
// otherwise. Nothing on a failed fetch or a body that is not canonical base64 of UTF-8 text (the
// reason is logged, never the address or the body).
std::optional<std::string> read_subscription_list(std::string_view sub,
                                                  FetchNotes* notes = nullptr);

// Replaces the subscription's servers with those of `decoded`, a list already read
// (read_subscription_list, so the slow fetch happens before the XRAY lock is taken), the user's
// manual links imported again after them, and stores `stored_sub` as `sub`: the servers are
// written to a staging folder first, and only then are the folders swapped and `servers` and
// `sub` replaced in one configuration update. Call with the XRAY lock held. False, with nothing
// on disk changed, when the list holds no importable server, a manual link is not a string or a
// write fails.
bool replace_sub_with_list(const std::filesystem::path& servers_dir, std::mutex& data_dir_lock,
                           std::string_view decoded, const std::string& stored_sub);

// Splits at every line feed, keeping empty pieces (a trailing line feed gives an empty last one).
std::vector<std::string_view> split_lines(std::string_view text);

// The stored subscription address (`sub`): a text of at least 6 characters as JSON, else
// nothing (and an error line with what is stored).
std::optional<std::string> stored_sub();

}  // namespace kvq::xray
