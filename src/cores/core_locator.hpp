// Where the proxy cores (xray, mihomo) are looked for, in this order: beside our own executable
// (where the package puts them), the `cores` folder of the data folder (for a user without root),
// then every folder on PATH (/usr/local/bin of the cores' own install scripts, /usr/bin of the
// distributions). The program fetches one only into `cores` (cores/fetch.hpp). A core there that
// another user could have planted or changed is skipped (core/trusted_file.hpp): it would be given
// the servers' credentials.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cores/core_kind.hpp"

namespace kvq::cores {

struct SkippedCore {
    std::filesystem::path file;
    std::string reason;  // in words for the user: "it belongs to another user (uid 1001)"
};

struct CoreLocation {
    std::optional<std::filesystem::path> found;    // the executable file used
    std::vector<std::filesystem::path> looked_in;  // every folder tried, in order
    std::vector<SkippedCore> skipped;              // executables passed over before `found`
};

class CoreLocator {
  public:
    // `cores_dir`: the data folder's `cores`; without it only our folder and PATH are tried.
    explicit CoreLocator(std::optional<std::filesystem::path> cores_dir = std::nullopt)
        : cores_dir_(std::move(cores_dir)) {}

    // The folders tried, in order, without repeats.
    std::vector<std::filesystem::path> places() const;

    // The first executable file named `program` in those folders that is safe to run.
    CoreLocation find(const std::string& program) const;

  private:
    std::optional<std::filesystem::path> cores_dir_;
};

// The first line of what `executable`, a core of `kind`, says its version is (`xray version`,
// `mihomo -v`), asked with a short time limit; nothing when it cannot say, or when the file fails
// the lookup's trust check (it is then not run at all).
std::optional<std::string> core_version(const CoreKind& kind,
                                        const std::filesystem::path& executable);

// A core as the lookup found it, and the version it says it is (when found and it said).
struct FoundCore {
    const CoreKind& kind;
    CoreLocation location;
    std::optional<std::string> version;
};

// Every core, in the table's order.
std::vector<FoundCore> find_cores(const CoreLocator& locator);

}  // namespace kvq::cores
