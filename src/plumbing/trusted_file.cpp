/*
 * Finds the first reason why another user could alter a file or folder, or gives nothing when no
 * check objects. Both public functions resolve the path with canonical first, so the checks look
 * at the real file and folders rather than at links. untrusted_reason examines the file and then
 * its folders, untrusted_folder_reason the folders alone; chain_problem walks up to the root and
 * stops at the first folder that folder_problem objects to.
 */
#include "plumbing/trusted_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvq {
namespace {

bool owned_by_us_or_root(const struct stat& info) {
    // The effective uid is compared, so a process running as root accepts only what root owns.
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

bool others_can_write(const struct stat& info) {
    // Group write counts as much as write for everyone: mode 0664 gives true, 0644 false.
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::string another_user(const struct stat& info) {
    return "another user (uid " + std::to_string(info.st_uid) + ")";
}

// `named` says which folder it is in the reason: "its folder /x" for a file's, else "/x".
std::optional<std::string> folder_problem(const std::filesystem::path& folder,
                                          const std::string& named) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return named + " cannot be examined: " + std::strerror(errno);
    if (!owned_by_us_or_root(info))
        return named + " belongs to " + another_user(info);
    // A folder of mode 1777 passes here, one of mode 0777 does not.
    if (others_can_write(info) && (info.st_mode & S_ISVTX) == 0)
        return "other users can write to " + named;
    return std::nullopt;
}

// `real` and every folder above it; `prefix` goes before each folder's name in the reason.
std::optional<std::string> chain_problem(std::filesystem::path real, const std::string& prefix) {
    for (;; real = real.parent_path()) {
        if (auto problem = folder_problem(real, prefix + real.string()))
            return problem;
        // Tested after the check, so that the root folder is examined too; its parent is itself,
        // so the walk has to end here.
        if (real == real.root_path())
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> untrusted_reason(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(file, error);
    if (error)
        return "it cannot be examined: " + error.message();
    struct stat info {};
    if (::stat(real.c_str(), &info) != 0)
        return "it cannot be examined: " + std::string(std::strerror(errno));
    // The real path is spelled out when it differs from the one given, so the user can tell which
    // file the reason is about.
    const std::string named = real == file ? "it" : "the file it leads to, " + real.string() + ",";
    if (!owned_by_us_or_root(info))
        return named + " belongs to " + another_user(info);
    if (others_can_write(info))
        return "other users can change " + (real == file ? std::string("it") : real.string());
    return chain_problem(real.parent_path(), "its folder ");
}

std::optional<std::string> untrusted_folder_reason(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(folder, error);
    if (error)
        return folder.string() + " cannot be examined: " + error.message();
    return chain_problem(real, "");
}

}  // namespace kvq
