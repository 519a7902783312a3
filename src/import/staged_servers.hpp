// A new servers folder written beside the live one and swapped in as a whole, so that a
// subscription replaced half-way (a failed write, a crash) leaves the old files as they were.
#pragma once

#include <filesystem>
#include <mutex>

namespace kvq::xray {

// The staging folder beside `servers_dir`.
std::filesystem::path staging_path_for(const std::filesystem::path& servers_dir);

// Where the live folder waits while a file system without an atomic exchange swaps the two in
// three renames (live aside, staging live, aside to the staging name).
std::filesystem::path aside_path_for(const std::filesystem::path& live);

// Exchanges two folders in one rename (`live` may be missing); false with the reason logged,
// both as they were, when that failed.
bool swap_folders(const std::filesystem::path& staging, const std::filesystem::path& live,
                  std::mutex& data_dir_lock);

class StagedServersFolder {
  public:
    // Starts an empty private folder beside `servers_dir` (a leftover of an earlier run is
    // removed first). `data_dir_lock` is held around every change of the data folder.
    StagedServersFolder(std::filesystem::path servers_dir, std::mutex& data_dir_lock);
    // Removes what is then at the staging path: the new files when they were never swapped in,
    // the old ones after a swap.
    ~StagedServersFolder();
    StagedServersFolder(const StagedServersFolder&) = delete;
    StagedServersFolder& operator=(const StagedServersFolder&) = delete;

    const std::filesystem::path& path() const { return staging_; }

    // Exchanges the staging folder with the live one in one rename (the live folder may be
    // missing). A second call swaps them back. False, with the reason logged, when it failed:
    // both folders are then as they were.
    bool swap();

  private:
    std::filesystem::path live_;
    std::filesystem::path staging_;
    std::mutex& data_dir_lock_;
};

}  // namespace kvq::xray
