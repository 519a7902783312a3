/*
 * Replaces files by filling a temporary sibling and renaming it over the target, and reads whole
 * files back; both take the stamp from the descriptor they have open, so it belongs to exactly
 * that content. The temporary's name comes from one template, which the clean-up matches by prefix
 * and length. After a row of deferred replacements the caller has to call sync_filesystem, since
 * replace_file then flushes neither the file nor its folder.
 */
#include "plumbing/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvq {
namespace {

bool write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text: if 4 of 10 bytes go out, `done` becomes 4 and
        // the next call sends the other 6.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

constexpr std::string_view kTemporaryPrefix = ".kvq-tmp-";
constexpr std::string_view kTemporaryTemplate = ".kvq-tmp-XXXXXX";

// A short name, so that any valid final name has a valid temporary one beside it.
std::string temporary_name_beside(const std::filesystem::path& path) {
    return (path.parent_path() / kTemporaryTemplate).string();
}

// Removes `path` when it is a symbolic link (not what it points to).
void remove_link(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        ::unlink(path.c_str());
}

// Takes group and other permissions away from the folder `path`.
void make_owner_only(const std::filesystem::path& path, LinkInPlace link) {
    // With Replace, a link still in place makes the open fail, so the mode of the folder it names
    // stays untouched.
    const int no_follow = link == LinkInPlace::Replace ? O_NOFOLLOW : 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_follow);
    if (fd < 0)
        return;
    struct stat info {};
    // Mode 0750 leaves 050 under the mask and is narrowed; 0700 leaves 0 and is kept. Checking and
    // changing through one descriptor keeps both on the same folder.
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
        ::fchmod(fd, 0700);
    ::close(fd);
}

// A rename changes the folder, not the file, so flushing the file alone would not make the new
// name last. A bare file name has an empty parent, meaning the current folder.
void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Fills `stamp` (when asked for) from the open file `fd`.
bool fill_stamp(int fd, FileStamp* stamp) {
    struct stat info {};
    if (stamp == nullptr)
        return true;
    if (::fstat(fd, &info) != 0)
        return false;
    *stamp = stamp_of(info);
    return true;
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::string_view text,
                          Durability durability, FileStamp* written) {
    // In the target's folder because rename cannot cross file systems. mkostemp fills in the X's
    // in place, so `temp` then holds the real name.
    std::string temp = temporary_name_beside(path);
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail({}, std::strerror(errno));
    // The flush comes before the rename, so the final name never leads to unflushed content when
    // Synced. The stamp is taken after the last write, when size and time are settled; `written`
    // may thus be filled even if the rename then fails.
    bool ok = write_all(fd, text) && (durability == Durability::Deferred || ::fsync(fd) == 0) &&
              fill_stamp(fd, written);
    // Kept now because close may overwrite errno.
    int saved = errno;
    // close stands first so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        const std::string reason = std::strerror(saved ? saved : errno);
        ::unlink(temp.c_str());
        return fail({}, reason);
    }
    if (durability == Durability::Synced)
        sync_folder(path.parent_path());
    return {};
}

void remove_abandoned_temporaries(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The length must match too: `.kvq-tmp-a1B2c3` has 15 characters and goes,
        // `.kvq-tmp-notes` has 14 and stays.
        const bool temporary = name.size() == kTemporaryTemplate.size() &&
                               name.compare(0, kTemporaryPrefix.size(), kTemporaryPrefix) == 0;
        if (temporary && !it->is_directory(error))
            ::unlink(it->path().c_str());
    }
}

void sync_filesystem(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

void create_private_folder(const std::filesystem::path& path, LinkInPlace link) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (link == LinkInPlace::Replace)
        remove_link(path);
    ::mkdir(path.c_str(), 0700);
    // mkdir does not touch a folder that already exists, so its mode is narrowed here.
    make_owner_only(path, link);
}

Result<std::string> read_file(const std::filesystem::path& path) {
    std::string out;
    std::error_code code;
    if (!read_file(path, out, code))
        return fail({}, code.message());
    return out;
}

bool read_file(const std::filesystem::path& path, std::string& out, std::error_code& error,
               FileStamp* read) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !fill_stamp(fd, read)) {
        // Taken before close, which could change errno.
        error.assign(errno, std::system_category());
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // A failed open leaves `out` as it was; a later read error leaves in it what was read so far.
    out.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error.assign(errno, std::system_category());
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace kvq
