// Getting a proxy core from its official releases: look up the latest release, download this
// machine's file (directly, or through the running core's HTTP port), check its SHA-256 against
// the digests the release publishes, unpack it and install it into the data folder's `cores`.
// A core found beside the program or on PATH belongs to the system and is never replaced.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "plumbing/json.hpp"
#include "plumbing/result.hpp"

namespace kvq::cores {

struct FetchOptions {
    std::optional<int> proxy_port;  // the running core's HTTP port on 127.0.0.1, when connected
    // Told {"name", "stage": "lookup"|"download"|"install", "received", "total"} as the fetch
    // goes on (at most a few times a second while downloading).
    std::function<void(const Json&)> on_progress;
};

// Installs the latest release of the core called `name` (core_kind.hpp) into `cores_dir`. Answers
// {"name", "path", "version", "tag", "kept_previous"}; a failure or a cancel leaves `cores_dir`
// as it was; the problem's sentence says what failed and which way the release pages were asked.
Result<Json> get_core(const std::filesystem::path& cores_dir, const std::string& name,
                      const FetchOptions& options);

// Stops the fetch of `name` that is under way; false when there is none.
bool cancel_fetch(const std::string& name);

// Puts back the version of `name` that the last update replaced (the replaced one becomes the
// previous version in turn). Answers {"name", "path", "version"}.
Result<Json> use_previous_core(const std::filesystem::path& cores_dir, const std::string& name);

// For each core: {"name", "path", "version", "source": "program"|"cores"|"path"|null,
// "replaceable", "has_previous", "latest": tag|null, "newer", "error": text|null}. The latest
// release is asked for the cores the program may replace (in `cores` or missing).
Json check_updates(const std::filesystem::path& cores_dir, const FetchOptions& options);

}  // namespace kvq::cores
