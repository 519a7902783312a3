/*
 * Decides whether an existing data folder may be used by opening it once and judging that
 * descriptor, so owner and mode describe the same folder. The first problem found is returned as
 * text.
 */
#include "app/data_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvq {

std::optional<std::string> data_folder_problem(const std::filesystem::path& data_dir) {
    const std::string named = "The data folder " + data_dir.string();
    // Through a link the user made: the folder it leads to is the one that must be ours.
    const int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return named + " cannot be opened: " + std::strerror(errno);
    struct stat info {};
    const bool looked = ::fstat(fd, &info) == 0;
    // Saved before close, which may overwrite errno.
    const int reason = errno;
    ::close(fd);
    if (!looked)
        return named + " cannot be examined: " + std::strerror(reason);
    if (info.st_uid != ::geteuid()) {
        return named + " belongs to another user (uid " + std::to_string(info.st_uid) +
               "): KVQ VPN does not use it. Remove it, or set XDG_DATA_HOME to a folder of "
               "your own.";
    }
    // Any permission bit for group or others is refused: 0700 passes, while 0750 leaves 050.
    if ((info.st_mode & 077) != 0) {
        return named +
               " is open to other users and cannot be made private: KVQ VPN does not "
               "use it.";
    }
    return std::nullopt;
}

}  // namespace kvq
