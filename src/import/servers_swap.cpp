#include "import/servers_swap.hpp"

#include <sys/stat.h>

#include <optional>

#include "config/config.hpp"
#include "config/update_lock.hpp"
#include "import/import_link.hpp"
#include "import/staged_servers.hpp"
#include "plumbing/atomic_file.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/state_file.hpp"

namespace kvq::xray {
namespace fs = std::filesystem;
namespace {

fs::path journal_path_for(const fs::path& servers_dir) {
    return servers_dir.string() + ".swap.json";
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> identity_of(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return std::nullopt;
    return std::pair{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

// The journal, when there is one it can use; one that is there but cannot be used is logged.
std::optional<ServersJournal> read_journal(const fs::path& path) {
    std::string text;
    const StateFileRead read = read_state_file(path, Config::kMaxFileBytes, text);
    if (read.problem == StateFileProblem::Missing)
        return std::nullopt;
    Result<ServersJournal> journal = read.problem != StateFileProblem::None
                                         ? fail({}, describe(read, Config::kMaxFileBytes))
                                         : parse_journal(text);
    if (!journal) {
        log::error("ERROR: The servers journal " + path.string() + " cannot be used (" +
                   journal.problem().log + "); the servers are settled from what is on disk");
        return std::nullopt;
    }
    return std::move(*journal);
}

// Every entry whose file is in the staged folder now live: the staged ones and `added`.
Json live_entries(const StagedList& list, const std::vector<Json>& added) {
    Json entries = Json::array();
    for (const Json& entry : list.entries)
        entries.push_back(entry);
    for (const auto& [link, entry] : list.manual) {
        if (!entry.is_null())
            entries.push_back(entry);
    }
    for (const Json& entry : added)
        entries.push_back(entry);
    return entries;
}

// The entries for the manual links `document` lists now: the staged entry of a link that was
// staged, a fresh import into the live folder for one added since.
std::vector<Json> manual_entries(const fs::path& servers_dir, const Json& document,
                                 const StagedList& list) {
    std::vector<Json> entries;
    const Json links = member(document, "manual_servers");
    if (!links.is_array())
        return entries;
    for (const Json& link : links) {
        if (!link.is_string())
            continue;
        const auto staged = list.manual.find(link.get<std::string>());
        if (staged != list.manual.end()) {
            if (!staged->second.is_null())
                entries.push_back(staged->second);
            continue;
        }
        const std::string text = link.get<std::string>();
        if (auto added = write_files_beside(servers_dir, {text}, live_entries(list, entries)))
            entries.insert(entries.end(), added->begin(), added->end());
    }
    return entries;
}

// The update lock held and the staged folder live: stores its entries. False when the
// configuration could not be read or written, so the entries name the files as before.
bool store_entries(const fs::path& servers_dir, const StagedList& list) {
    const bool stored = Config::update_if([&](Json& document) {
        std::vector<Json> entries = list.entries;
        const std::vector<Json> manual = manual_entries(servers_dir, document, list);
        entries.insert(entries.end(), manual.begin(), manual.end());
        document["servers"] = entries;
        document["sub"] = list.sub;
        log::info(log_texts::import::kSubUpdated);
        return true;
    });
    if (stored)
        log::info(log_texts::import::kConfigUpdatedLast);
    return stored;
}

void remove_leftovers(const fs::path& servers_dir, std::mutex& data_dir_lock) {
    std::lock_guard lock(data_dir_lock);
    std::error_code ignored;
    fs::remove(journal_path_for(servers_dir), ignored);
    fs::remove_all(staging_path_for(servers_dir), ignored);
    fs::remove_all(aside_path_for(servers_dir), ignored);
}

enum class StoreOutcome { Stored, SwappedBack, Neither };

// The staged folder is live: stores its entries or, when that fails, swaps the previous folder
// (at the staging name) back in, to what the entries still name.
StoreOutcome store_or_swap_back(const fs::path& servers_dir, std::mutex& data_dir_lock,
                                const StagedList& list) {
    if (store_entries(servers_dir, list))
        return StoreOutcome::Stored;
    const fs::path staging = staging_path_for(servers_dir);
    if (identity_of(staging) && swap_folders(staging, servers_dir, data_dir_lock))
        return StoreOutcome::SwappedBack;
    return StoreOutcome::Neither;
}

// The staged folder is live: its entries are stored (true), or the previous folder goes back.
bool finish_swap(const fs::path& servers_dir, std::mutex& data_dir_lock, const StagedList& list) {
    log::info("Finishing a servers update left half-done");
    const fs::path staging = staging_path_for(servers_dir);
    const fs::path aside = aside_path_for(servers_dir);
    std::error_code ignored;
    // An exchange in three renames may have stopped before the previous folder took the
    // staging name.
    if (!identity_of(staging) && identity_of(aside)) {
        std::lock_guard lock(data_dir_lock);
        fs::rename(aside, staging, ignored);
    }
    const StoreOutcome outcome = store_or_swap_back(servers_dir, data_dir_lock, list);
    if (outcome == StoreOutcome::SwappedBack)
        log::error("ERROR: Could not finish it; the previous servers are back");
    return outcome == StoreOutcome::Stored;
}

// An exchange in three renames stopped with the live folder aside and the staged one not yet in
// its place (start-up has made an empty folder there): the previous folder goes back. A folder
// with files in that place is left alone.
void put_aside_folder_back(const fs::path& servers_dir, std::mutex& data_dir_lock) {
    const fs::path aside = aside_path_for(servers_dir);
    if (!identity_of(aside))
        return;
    std::lock_guard lock(data_dir_lock);
    std::error_code error;
    if (fs::exists(servers_dir, error) && !fs::is_empty(servers_dir, error))
        return;
    log::info("Putting back the servers left aside");
    fs::remove(servers_dir, error);
    fs::rename(aside, servers_dir, error);
    if (error)
        log::error("ERROR: Could not put the previous servers back: " + error.message());
}

// With the update lock held: finishes or undoes the swap the journal records, from what is on
// disk, and removes what is left over. True when the journal's staged folder is live with its
// entries stored.
bool settle_locked(const fs::path& servers_dir, std::mutex& data_dir_lock) {
    // A journal is only there while its writer holds the lock: one seen here was left by a run
    // that died (or by this one's failed exchange). Without one, a staging folder is a refresh
    // that died before its swap (or one about to start, which makes its folder afresh).
    bool finished = false;
    const auto journal = read_journal(journal_path_for(servers_dir));
    const auto live = identity_of(servers_dir);
    if (journal && live && *live == std::pair{journal->device, journal->inode})
        finished = finish_swap(servers_dir, data_dir_lock, journal->list);
    else
        // Whatever the journal says, or without one: a folder set aside in place of a missing
        // or empty live one holds the servers config.json names, and must not go as a leftover.
        put_aside_folder_back(servers_dir, data_dir_lock);
    remove_leftovers(servers_dir, data_dir_lock);
    return finished;
}

}  // namespace

bool swap_in_servers(const fs::path& servers_dir, const fs::path& staging,
                     std::mutex& data_dir_lock, const StagedList& list) {
    UpdateLock lock(Config::path());
    if (!lock.locked())
        return false;
    const auto staged = identity_of(staging);
    if (!staged)
        return false;
    const fs::path journal = journal_path_for(servers_dir);
    if (const Result<void> written =
            replace_file(journal, journal_text({staged->first, staged->second, list}));
        !written) {
        log::error("ERROR: Could not write the servers journal: " + written.problem().log);
        return false;
    }
    std::error_code ignored;
    if (swap_folders(staging, servers_dir, data_dir_lock)) {
        const StoreOutcome outcome = store_or_swap_back(servers_dir, data_dir_lock, list);
        if (outcome != StoreOutcome::Neither) {
            fs::remove(journal, ignored);
            return outcome == StoreOutcome::Stored;
        }
    }
    // The exchange, or the one undoing it, failed (maybe part-way, in three renames): what is on
    // disk is settled as after a crash, and the answer says whether the new list is live.
    return settle_locked(servers_dir, data_dir_lock);
}

void settle_servers_swap(const fs::path& servers_dir, std::mutex& data_dir_lock) {
    UpdateLock lock(Config::path());
    if (!lock.locked())
        return;  // another run may be in the middle of its swap: leave it be
    settle_locked(servers_dir, data_dir_lock);
}

}  // namespace kvq::xray
