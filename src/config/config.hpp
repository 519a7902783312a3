// The configuration store over config.json: whole-file reads and writes, and exclusive updates.
// The parsed document is kept in memory and the file is read again only when it changed on disk.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plumbing/json.hpp"

namespace kvq {

// Thrown by the writing calls when the lock that makes updates exclusive cannot be taken (the
// lock file cannot be opened or replaced): nothing was changed. The command table answers it as
// an error value.
class ConfigLockError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Config {
  public:
    // config.json is read only when it is a regular file of at most this size; anything else
    // is moved aside like a file that is not JSON.
    static constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;

    // The 144-byte text stored when config.json is missing or cannot be used.
    static const std::string_view kDefaultText;

    // Records the path of config.json; touches no file.
    static void initialize(const std::filesystem::path& path);
    static std::filesystem::path path();

    // The whole file as a document; never fails. Without a file, the default text is stored. A
    // text that is not a JSON object, or a file that is too large or not a regular file, is
    // moved aside (see take_moved_aside) and the default text stored in its place. The answer is an
    // object, except null when the file is there but cannot be read for the moment (no descriptor
    // left, no permission, an I/O error, a folder in its place) or cannot be moved aside: it is
    // then left alone.
    static Json read();

    // As read, without copying: the document is shared with the store and never changes.
    static std::shared_ptr<const Json> read_shared();

    // Replaces the file's content with `text`; failures are only logged, except ConfigLockError.
    // A text that read would not take (larger than kMaxFileBytes, not JSON, not an object) is
    // refused as a failure: the file is left as it was. Every writing call below does the same.
    static void write(std::string_view text);

    // Read, change, write as one step, exclusive against the other threads and processes that
    // update the file: updates never lose each other's changes. A file that cannot be read is
    // left alone: `change` does not run and nothing is written. Throws ConfigLockError (nothing
    // changed) when the update cannot be made exclusive.
    static void update(const std::function<void(Json&)>& change);

    // As update, but writes only when `change` returns true. True when the changed document was
    // written; a failed write is logged and answers false.
    static bool update_if(const std::function<bool(Json&)>& change);

    // Where the last config.json that could not be used was moved to, once: the first call
    // after a move answers it, later calls nothing until the next move.
    static std::optional<std::filesystem::path> take_moved_aside();
};

}  // namespace kvq
