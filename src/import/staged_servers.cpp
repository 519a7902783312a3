#include "import/staged_servers.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plumbing/atomic_file.hpp"
#include "plumbing/logger.hpp"

namespace kvq::xray {
namespace fs = std::filesystem;
namespace {

// For file systems without an atomic exchange: three renames through a name of its own.
bool exchange_by_renames(const fs::path& a, const fs::path& b, std::error_code& error) {
    const fs::path aside = aside_path_for(b);
    fs::remove_all(aside, error);
    fs::rename(b, aside, error);
    if (error)
        return false;
    fs::rename(a, b, error);
    if (error) {
        std::error_code ignored;
        fs::rename(aside, b, ignored);
        return false;
    }
    fs::rename(aside, a, error);
    if (!error)
        return true;
    // Both back where they were: the caller goes on as if nothing had been exchanged.
    std::error_code ignored;
    fs::rename(b, a, ignored);
    fs::rename(aside, b, ignored);
    return false;
}

// Exchanges the two folders; when only one of them exists it moves to the other's name.
bool exchange(const fs::path& a, const fs::path& b, std::error_code& error) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    const int reason = errno;
    if (reason == EINVAL)
        return exchange_by_renames(a, b, error);
    if (reason == ENOENT) {
        const bool a_exists = fs::exists(a, error);
        fs::rename(a_exists ? a : b, a_exists ? b : a, error);
        return !error;
    }
    error.assign(reason, std::generic_category());
    return false;
}

}  // namespace

fs::path staging_path_for(const fs::path& servers_dir) {
    return servers_dir.string() + ".staging";
}

fs::path aside_path_for(const fs::path& live) {
    return live.string() + ".old";
}

bool swap_folders(const fs::path& staging, const fs::path& live, std::mutex& data_dir_lock) {
    std::lock_guard lock(data_dir_lock);
    std::error_code error;
    if (exchange(staging, live, error))
        return true;
    log::error("ERROR: Could not swap the servers folder: " + error.message());
    return false;
}

StagedServersFolder::StagedServersFolder(fs::path servers_dir, std::mutex& data_dir_lock)
    : live_(std::move(servers_dir)),
      staging_(staging_path_for(live_)),
      data_dir_lock_(data_dir_lock) {
    std::lock_guard lock(data_dir_lock_);
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
    create_private_folder(staging_);
}

StagedServersFolder::~StagedServersFolder() {
    std::lock_guard lock(data_dir_lock_);
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
}

bool StagedServersFolder::swap() {
    return swap_folders(staging_, live_, data_dir_lock_);
}

}  // namespace kvq::xray
