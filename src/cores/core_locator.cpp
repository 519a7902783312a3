#include "cores/core_locator.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "plumbing/companion.hpp"
#include "plumbing/folder_list.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/run_program.hpp"
#include "plumbing/text.hpp"
#include "plumbing/trusted_file.hpp"

namespace kvq::cores {
namespace {

using namespace std::chrono_literals;

constexpr auto kVersionTimeLimit = 3s;
constexpr std::size_t kLongestVersionLine = 200;
// The probe reads no more than this of each stream (a core that prints endlessly is stopped).
constexpr std::size_t kVersionOutputLimit = 4096;

// PATH's folders in order; empty entries (the current folder) are skipped: a core must not be
// picked up from wherever the program happened to be started.
std::vector<std::filesystem::path> path_folders() {
    const char* path = std::getenv("PATH");
    return absolute_folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
}

bool is_executable_file(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::filesystem::path> CoreLocator::places() const {
    std::vector<std::filesystem::path> places;
    auto add = [&places](std::filesystem::path folder) {
        folder = folder.lexically_normal();
        if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path())
            folder = folder.parent_path();  // "/usr/bin/" names the same folder as "/usr/bin"
        if (std::find(places.begin(), places.end(), folder) == places.end())
            places.push_back(std::move(folder));
    };
    if (auto own = companion::executable_dir())
        add(*own);
    if (cores_dir_)
        add(*cores_dir_);
    for (auto& folder : path_folders())
        add(std::move(folder));
    return places;
}

CoreLocation CoreLocator::find(const std::string& program) const {
    CoreLocation location;
    location.looked_in = places();
    for (const auto& folder : location.looked_in) {
        const auto file = folder / program;
        if (!is_executable_file(file))
            continue;
        if (auto reason = untrusted_reason(file)) {
            log::error("ERROR: Skipped the proxy core " + file.string() + ": " + *reason);
            location.skipped.push_back({file, std::move(*reason)});
            continue;
        }
        location.found = file;
        break;
    }
    return location;
}

std::optional<std::string> core_version(const CoreKind& kind,
                                        const std::filesystem::path& executable) {
    // Whoever could change the file between this check and the run would run their own program.
    if (auto reason = untrusted_reason(executable)) {
        log::error("ERROR: Did not ask " + executable.string() + " for its version: " + *reason);
        return std::nullopt;
    }
    // Stopped at its first line; run_captured kills anything the core left behind in its group.
    const auto run = process::run_captured(executable.string(), kind.version_args,
                                           {kVersionTimeLimit, kVersionOutputLimit, true});
    if (!run || run->timed_out)
        return std::nullopt;
    const std::string& said = run->out.empty() ? run->err : run->out;
    std::string first = said.substr(0, std::min(said.find('\n'), kLongestVersionLine));
    if (!first.empty() && first.back() == '\r')
        first.pop_back();
    if (first.empty())
        return std::nullopt;
    return to_utf8_lossy(first);  // shown on the page as it is: it must at least be text
}

std::vector<FoundCore> find_cores(const CoreLocator& locator) {
    std::vector<FoundCore> cores;
    for (const CoreKind& kind : core_kinds()) {
        CoreLocation location = locator.find(kind.program);
        auto version = location.found ? core_version(kind, *location.found) : std::nullopt;
        cores.push_back({kind, std::move(location), std::move(version)});
    }
    return cores;
}

}  // namespace kvq::cores
