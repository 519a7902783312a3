// Replacing the servers folder and the entries that name its files as one step that survives a
// crash: a journal written before the folders are swapped says what the entries must become, so
// a run that died half-way is finished (or undone) from what is on disk.
#pragma once

#include <filesystem>
#include <mutex>

#include "import/servers_journal.hpp"

namespace kvq::xray {

// Swaps the staged folder `staging` in for `servers_dir` and stores the entries, under the
// configuration's update lock: the subscription's entries, then one per manual link as the
// configuration lists them at that moment (a link added since the staging is imported into the
// new folder then). False, with everything as it was, when the lock, the swap or the update
// fails. When undoing a failed step fails too, what is on disk is settled as after a crash
// (below) and the answer says whether the new list ended up live.
bool swap_in_servers(const std::filesystem::path& servers_dir, const std::filesystem::path& staging,
                     std::mutex& data_dir_lock, const StagedList& list);

// Finishes a swap that a crash interrupted: when the journal's staged folder is live, the
// entries are stored (or, failing that, the old folder is put back); otherwise a folder an
// exchange in three renames had set aside goes back in place of a missing or empty live one,
// whatever the journal (unreadable, or none) says; otherwise nothing had changed. Removes the
// journal and any leftover staging or aside folder. Run at start-up and before every refresh, with
// the XRAY lock held (or before any command runs).
void settle_servers_swap(const std::filesystem::path& servers_dir, std::mutex& data_dir_lock);

}  // namespace kvq::xray
