// Files that hold credentials: folders only the user may enter, and replacing a file's content so
// that readers see either the old or the new text, never a mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "plumbing/file_stamp.hpp"
#include "plumbing/result.hpp"

namespace kvq {

// Synced: the new content is on disk when the call returns. Deferred: the file is replaced at
// once but flushed later, by the caller's sync_filesystem (for many files written in a row).
enum class Durability { Synced, Deferred };

// Writes `text` to a temporary file (mode 0600) in the folder of `path` and renames it over
// `path`. On failure the problem's log holds the system's reason and `path` stays as it was.
// `written`, when given, receives the stamp of the new file.
Result<void> replace_file(const std::filesystem::path& path, std::string_view text,
                          Durability durability = Durability::Synced, FileStamp* written = nullptr);

// Removes the temporary files replace_file leaves in `folder` when the process dies before its
// rename. Only while nothing else writes into the folder (at start-up): a temporary file being
// written looks the same.
void remove_abandoned_temporaries(const std::filesystem::path& folder);

// Flushes everything written to the file system that holds `folder`.
void sync_filesystem(const std::filesystem::path& folder);

// What create_private_folder does with a symbolic link where the folder should be.
enum class LinkInPlace {
    Follow,   // keep it: the folder it names is used (and narrowed)
    Replace,  // remove the link and create a real folder
};

// Creates `path` (and missing parents) with mode 0700 and narrows an existing folder that is
// open to others to 0700, so that what is written into it stays private. Replacing a link also
// makes removing the folder remove the files. Failures are ignored (whoever writes into it
// reports them).
void create_private_folder(const std::filesystem::path& path,
                           LinkInPlace link = LinkInPlace::Replace);

// Reads a whole file; on failure the problem's log holds the system's reason.
Result<std::string> read_file(const std::filesystem::path& path);
// As above, with the failure as an error code (to tell a missing file from other failures);
// `read`, when given, receives the stamp of the file the text came from.
bool read_file(const std::filesystem::path& path, std::string& out, std::error_code& error,
               FileStamp* read = nullptr);

}  // namespace kvq
