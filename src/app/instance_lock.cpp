#include "app/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/atomic_file.hpp"

namespace kvq {
namespace {

constexpr const char* kInstanceLock = ".instance.lock";

}  // namespace

bool claim_instance_lock(const std::filesystem::path& data_dir) {
    // A data folder moved elsewhere and linked back by the user stays in use.
    create_private_folder(data_dir, LinkInPlace::Follow);
    const std::filesystem::path path = data_dir / kInstanceLock;
    // The descriptor stays open, and the lock held, for the life of the process.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "Could not open the instance lock: %s\n", std::strerror(errno));
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;
}

}  // namespace kvq
