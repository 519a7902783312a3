/*
 * Writes and reads whole files through raw descriptors. Replacing a file writes a temporary one
 * beside it and renames that over the target, so the name passes from old content to new in one
 * step. Durability::Synced flushes the data before the rename and the folder after it; Deferred
 * skips both flushes.
 */
#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvq {
namespace {

// write may take fewer bytes than asked, so the loop goes on from `done`: when 4 of 10 bytes are
// taken, the next call starts at byte 4 with 6 left. An empty text succeeds without a call.
bool write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool replace_file(const std::filesystem::path& path, std::string_view text, std::string& error,
                  Durability durability) {
    // It lies in the target's own folder because rename cannot cross filesystems. mkostemp
    // overwrites the X's in place, so `temp` then holds the real name.
    std::string temp = path.string() + ".tmp-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = write_all(fd, text) && (durability == Durability::Deferred || ::fsync(fd) == 0);
    // Kept before close, which may change errno and hide why the write or flush failed.
    int saved = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        error = std::strerror(saved ? saved : errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (durability == Durability::Synced)
        sync_folder(path.parent_path());
    return true;
}

void sync_filesystem(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

void create_private_folder(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    ::mkdir(path.c_str(), 0700);
}

bool read_file(const std::filesystem::path& path, std::string& out, std::string& error) {
    std::error_code code;
    const bool ok = read_file(path, out, code);
    if (!ok)
        error = code.message();
    return ok;
}

bool read_file(const std::filesystem::path& path, std::string& out, std::error_code& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error.assign(errno, std::system_category());
        return false;
    }
    // Cleared once the file is open: a failed open leaves `out` as it was, while a later read
    // error leaves the part read so far.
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
