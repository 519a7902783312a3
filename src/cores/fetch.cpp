/*
 * Downloads proxy cores from their published releases into the `cores` folder, puts a previous
 * version back, and reports which cores have newer releases. A fetch takes the core's slot, looks
 * up the release, settles on one published digest, downloads and compares the archive, unpacks it,
 * and installs it with a check that runs the new core. Fetching and swapping back both need the
 * slot, while the update check only looks. Inner steps return short reasons, which get_core turns
 * into the sentence the user sees.
 */
#include "cores/fetch.hpp"

#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "cores/core_locator.hpp"
#include "cores/digest.hpp"
#include "cores/fetch_slot.hpp"
#include "cores/install.hpp"
#include "cores/lookup_limit.hpp"
#include "cores/release.hpp"
#include "cores/unpack.hpp"
#include "plumbing/http_client.hpp"
#include "plumbing/logger.hpp"

namespace kvq::cores {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These caps bound how much of an answer is accepted: 4 MiB for the release description, 64 KiB
// for a digest file and 128 MiB for an archive.
constexpr std::size_t kMaxReleaseAnswer = 4u * 1024 * 1024;
constexpr std::size_t kMaxDigestFile = 64u * 1024;
constexpr std::size_t kMaxDownload = 128u * 1024 * 1024;
constexpr auto kLookupTimeLimit = 30s;
constexpr auto kDownloadTimeLimit = 15min;
// A download slower than this over the window is given up as stalled, long before the time limit.
constexpr long kStallBytesPerSecond = 1024;
constexpr auto kStallWindow = 30s;
// At most about five progress reports a second, however often the transfer calls back.
constexpr auto kProgressGap = 200ms;

std::string limit_reached(WallClock::time_point reset) {
    return "the releases API's limit on lookups was reached; it resets at " +
           reset_time_text(reset) + ", and the program does not ask again before then";
}

// Why `slot` for `name` was not taken.
std::string slot_refusal(const FetchSlot& slot, const std::string& name) {
    // The order matters: the last sentence is right only once another process and a lock error
    // have been ruled out, leaving a fetch within this process.
    if (slot.held_elsewhere())
        return name + " is being fetched by another KVQ VPN process; try again when it is done";
    if (!slot.lock_problem().empty())
        return name + "'s fetch lock cannot be taken: " + slot.lock_problem();
    return name + " is already being fetched; try again when it is done";
}

// The way tried, as the user's failure sentence says it.
std::string way_tried(const FetchOptions& options) {
    return options.proxy_port ? "through the VPN" : "directly";
}

// Unlike way_tried this names the port. It serves the log, the update check's errors and the
// lookup limit's key, so its wording is part of that key.
std::string way_asked(const FetchOptions& options) {
    return options.proxy_port
               ? "through the running core's port " + std::to_string(*options.proxy_port)
               : std::string("directly");
}

// Common to lookup, digest and archive requests, so all three take the same way. Time and size
// limits are left to the caller. The proxy is reached over plain HTTP on the loopback address,
// while the target itself must be https.
http::Request request_for(const std::string& url, const FetchOptions& options) {
    http::Request request;
    request.url = url;
    request.https_only = true;
    if (options.proxy_port)
        request.proxy = "http://127.0.0.1:" + std::to_string(*options.proxy_port);
    return request;
}

// The API's limit counts the lookups that come from one address: one key per API host and way.
std::string limit_key(const CoreKind& kind, const FetchOptions& options) {
    const std::string api = kind.release.releases_api;
    // Skips past the "//" of the scheme, so the slash found is the one that ends the host. Without
    // such a slash the result is npos and substr keeps the whole address.
    const auto host_end = api.find('/', api.find("//") + 2);
    return api.substr(0, host_end) + " " + way_asked(options);
}

std::optional<Release> look_up_release(const CoreKind& kind, const FetchOptions& options,
                                       std::string& error) {
    LookupLimits& limits = LookupLimits::shared();
    const std::string key = limit_key(kind, options);
    // A limit remembered from an earlier lookup ends this one before any request is sent.
    if (const auto reset = limits.waiting_for(key)) {
        error = limit_reached(*reset);
        return std::nullopt;
    }
    http::Request request = request_for(kind.release.releases_api, options);
    request.timeout = kLookupTimeLimit;
    request.max_body_bytes = kMaxReleaseAnswer;
    // An error status must still arrive as a response, since limit_reset needs to see it; the
    // status is judged further down.
    request.fail_on_error_status = false;
    request.wanted_headers = limit_headers();
    const Result<http::Response> response = http::get(request);
    if (!response) {
        error = "the release lookup failed: " + response.problem().log;
        return std::nullopt;
    }
    // Looked at before the status, so that an answer reporting the limit is remembered and
    // explained as such even when its status is 400 or more.
    if (const auto reset = limit_reset(*response)) {
        limits.remember(key, *reset);
        error = limit_reached(*reset);
        return std::nullopt;
    }
    if (response->status >= 400) {
        error = "the release lookup failed: the server answered with status " +
                std::to_string(response->status);
        return std::nullopt;
    }
    const Result<Json> answer = parse_json(response->body);
    // A parse problem is passed on as the release's problem, so bad JSON and an unexpected shape
    // end in the same message below.
    Result<Release> release = answer ? parse_release(*answer) : answer.problem();
    if (!release) {
        error = "the release lookup gave no usable answer: " + release.problem().log;
        return std::nullopt;
    }
    return std::move(*release);
}

std::string download_url(const CoreKind& kind, const Release& release, const std::string& file) {
    return std::string(kind.release.download_base) + "/" + release.tag + "/" + file;
}

// Every SHA-256 the release publishes for `asset`: the API's, and for a zip the `.dgst` file's.
bool published_digests(const CoreKind& kind, const Release& release, const Asset& asset,
                       const FetchOptions& options, std::set<std::string>& digests,
                       std::string& error) {
    // A set keeps equal digests once: when the API and the digest file agree it holds one entry,
    // and two entries mean they differ. On success it holds exactly one, which fetch_and_install
    // relies on.
    if (!asset.digest.empty())
        digests.insert(asset.digest);
    const std::string dgst_name = asset.name + ".dgst";
    // The file is requested only when the release lists it. Once listed it has to be usable: a
    // failed request or a missing digest line stops the fetch even if the API gave a digest.
    if (kind.release.digest_files && release.find(dgst_name)) {
        http::Request request = request_for(download_url(kind, release, dgst_name), options);
        request.timeout = kLookupTimeLimit;
        request.max_body_bytes = kMaxDigestFile;
        const Result<http::Response> response = http::get(request);
        if (!response) {
            error = "the digest file could not be fetched: " + response.problem().log;
            return false;
        }
        const std::string digest = sha256_of_dgst(response->body);
        if (digest.empty()) {
            error = "the digest file holds no SHA2-256 line";
            return false;
        }
        digests.insert(digest);
    }
    if (digests.empty()) {
        error = "the release publishes no SHA-256 digest for " + asset.name;
        return false;
    }
    if (digests.size() > 1) {
        error = "the digests the release publishes for " + asset.name + " disagree";
        return false;
    }
    return true;
}

// Why a fetch stopped: cancelled, or what failed in a few words (the problem's sentence).
enum class Stop { Failed, Cancelled };
template <class T>
using Step = Result<T, Stop>;

// Returns the archive's bytes, held in memory. Cancellation is noticed in the progress callback,
// which ends the transfer and makes the result Stop::Cancelled instead of Failed.
Step<std::string> download(const CoreKind& kind, const Release& release, const Asset& asset,
                           const FetchOptions& options, const FetchSlot& slot) {
    if (asset.size > kMaxDownload)
        return fail(Stop::Failed,
                    asset.name + " is larger than " + std::to_string(kMaxDownload) + " bytes");
    http::Request request = request_for(download_url(kind, release, asset.name), options);
    request.timeout = kDownloadTimeLimit;
    request.low_speed_bytes = kStallBytesPerSecond;
    request.low_speed_window = kStallWindow;
    // A listed size is the exact cap for the body; size 0 counts as unknown and falls back to the
    // general maximum.
    request.max_body_bytes = asset.size ? asset.size : kMaxDownload;
    // Starts at the clock's epoch, so the first call with data normally passes the gap test and is
    // reported at once.
    auto last = std::chrono::steady_clock::time_point{};
    bool stopped = false;  // the transfer was told to stop: it fails as cancelled
    request.on_progress = [&](std::size_t received, std::size_t expected) {
        const auto now = std::chrono::steady_clock::now();
        if (options.on_progress && received > 0 && now - last >= kProgressGap) {
            last = now;
            options.on_progress({{"name", kind.program},
                                 {"stage", "download"},
                                 {"received", received},
                                 {"total", expected ? expected : asset.size}});
        }
        // Asked on each call, outside the throttled part above, so a cancel does not wait for the
        // next report.
        stopped = slot.cancelled();
        return !stopped;
    };
    Result<http::Response> response = http::get(request);
    // `stopped` tells a transfer ended by the callback from one that failed by itself; the HTTP
    // error alone is not used for that.
    if (!response)
        return stopped ? fail(Stop::Cancelled)
                       : fail(Stop::Failed, "the download failed: " + response.problem().log);
    return std::move(response->body);
}

// The names of `kind`'s files, the core last.
std::vector<std::string> file_names(const CoreKind& kind) {
    // For xray this gives geoip.dat, geosite.dat, xray; for mihomo, which has no data files, just
    // mihomo.
    std::vector<std::string> names = kind.data_files;
    names.push_back(kind.program);
    return names;
}

// The files to install, the core last.
Result<std::vector<NewFile>> unpack(const CoreKind& kind, const std::string& archive) {
    std::vector<NewFile> files;
    // A gzip is treated as one unnamed stream, so the file takes its name from the table. The last
    // field marks the core itself, as against a data file.
    if (kind.release.packing == Packing::Gzip) {
        Result<std::string> core = gunzip(archive);
        if (!core)
            return core.problem();
        files.push_back({kind.program, std::move(*core), true});
        return files;
    }
    const std::vector<std::string> wanted = file_names(kind);
    Result<std::map<std::string, std::string>> members = unzip(archive, wanted);
    if (!members)
        return members.problem();
    for (const std::string& name : wanted)
        files.push_back({name, std::move((*members)[name]), name == kind.program});
    return files;
}

// Where a found core lies: "program" (beside us, the first place looked in), "cores" or "path".
std::string source_of(const CoreLocation& location, const fs::path& cores_dir) {
    // `found` must be set. Folders are compared by their spelling, and the locator normalises the
    // ones it returns, so `cores_dir` has to come without a trailing slash or dot parts.
    const fs::path folder = location.found->parent_path();
    if (folder == cores_dir)
        return "cores";
    const auto& places = location.looked_in;
    return !places.empty() && folder == places.front() ? "program" : "path";
}

// Gives the path of the core that would be used when it lies outside `cores_dir`. The locator
// looks beside the executable first, then in `cores_dir`, then on PATH: a core beside the
// executable therefore blocks a fetch, while one on PATH does so only if `cores_dir` has none that
// is accepted.
std::optional<std::string> system_core(const fs::path& cores_dir, const std::string& name) {
    const CoreLocator locator(cores_dir);
    const auto found = locator.find(name).found;
    if (found && found->parent_path() != cores_dir)
        return found->string();
    return std::nullopt;
}

void tell(const FetchOptions& options, const std::string& name, const char* stage) {
    // The callback is optional. A fetch reports the stages lookup, download and install in that
    // order, and download adds its own byte counts.
    if (options.on_progress)
        options.on_progress({{"name", name}, {"stage", stage}});
}

// Why nothing may be put in `cores_dir` nor swapped there: a core in it would not be used.
std::optional<std::string> place_refusal(const fs::path& cores_dir) {
    const auto reason = untrusted_place(cores_dir);
    if (!reason)
        return std::nullopt;
    return "a core in " + cores_dir.string() + " would not be used, since " + *reason;
}

// The steps of get_core once its slot is held; the answer or why it stopped.
Step<Json> fetch_and_install(const fs::path& cores_dir, const CoreKind& kind,
                             const FetchOptions& options, const FetchSlot& slot) {
    std::string error;
    tell(options, kind.program, "lookup");
    const auto release = look_up_release(kind, options, error);
    if (!release)
        return fail(Stop::Failed, error);
    // Empty when no file name fits this machine; that case and a name the release does not list
    // share the error below, which adds the name if there is one.
    const auto file = archive_name(kind, this_machine(), release->tag);
    // Points into `release`, which must therefore stay alive and unchanged through the steps
    // below.
    const Asset* asset = file ? release->find(*file) : nullptr;
    if (!asset)
        return fail(Stop::Failed, "the release " + release->tag + " has no build for this machine" +
                                      (file ? " (" + *file + ")" : std::string()));
    std::set<std::string> digests;
    if (!published_digests(kind, *release, *asset, options, digests, error))
        return fail(Stop::Failed, error);
    const auto archive = download(kind, *release, *asset, options, slot);
    // Passed on as it is, because it already says whether the download failed or was cancelled.
    if (!archive)
        return archive.problem();
    // Compared before unpacking, so bytes that do not match are neither unpacked nor run.
    if (sha256_hex(*archive) != *digests.begin())
        return fail(Stop::Failed, "the SHA-256 of " + asset->name +
                                      " does not match the digest its release publishes");
    tell(options, kind.program, "install");
    const Result<std::vector<NewFile>> files = unpack(kind, *archive);
    if (!files)
        return fail(Stop::Failed, files.problem().log);
    std::optional<std::string> version;
    bool cancelled = false;
    // Handed to install_files to judge the written core by running it for its version. It also
    // leaves the version and the cancelled flag in the locals above, which are read once
    // install_files returns.
    const CoreCheck check = [&](const fs::path& written) -> Result<void> {
        version = core_version(kind, written);
        // The last look at the cancel request, taken after the version probe so that a cancel made
        // during the probe still counts.
        cancelled = version && slot.cancelled();
        if (!version)
            return fail({}, "the downloaded " + std::string(kind.program) +
                                " does not run on this machine");
        if (cancelled)
            return fail({}, "cancelled");
        return {};
    };
    // Asked before installing, since afterwards the file exists in either case.
    const bool had_core = fs::exists(cores_dir / kind.program);
    if (const Result<void> installed = install_files(cores_dir, *files, check); !installed)
        return cancelled ? fail(Stop::Cancelled) : fail(Stop::Failed, installed.problem().log);
    // Reading `version` here relies on install_files having called `check` before reporting
    // success, as nothing else sets it.
    return Json{{"name", kind.program},
                {"path", (cores_dir / kind.program).string()},
                {"version", *version},
                {"tag", release->tag},
                {"kept_previous", had_core}};
}

}  // namespace

Result<Json> get_core(const fs::path& cores_dir, const std::string& name,
                      const FetchOptions& options) {
    // Only names from the table go further, so the name is known before it is used for the slot
    // and in paths.
    const CoreKind* kind = find_core_kind(name);
    if (!kind)
        return fail("there is no core called " + name);
    if (const auto system = system_core(cores_dir, name))
        return fail(
            name + " at " + *system +
            " belongs to the system or its package manager; the program does not replace it");
    // A local of the whole function, so tidying, download and installation all happen during its
    // lifetime.
    const FetchSlot slot(name, cores_dir);
    if (!slot.taken())
        return fail(slot_refusal(slot, name));
    // Settled before the network is used, so no archive is downloaded for a folder whose cores
    // would be passed over.
    if (const auto refusal = place_refusal(cores_dir)) {
        const std::string sentence =
            "Could not get " + name + ": " + *refusal + ". Nothing was written there.";
        log::error(sentence);
        return fail(sentence);
    }
    // Comes after the slot is taken, because a fetch still at work on the same core could own
    // files that look like leftovers.
    tidy_leftovers(cores_dir, file_names(*kind));
    log::info("Getting " + name + " from its release pages " + way_asked(options));
    Step<Json> fetched = fetch_and_install(cores_dir, *kind, options, slot);
    if (fetched) {
        log::info("Installed " + name + " " + fetched->at("tag").get<std::string>());
        return std::move(*fetched);
    }
    // Builds the full sentence from the short reason, for example "Could not get xray directly:
    // REASON. Nothing was changed." A cancel has its own wording and gives no reason.
    const std::string sentence = fetched.failed_as(Stop::Cancelled)
                                     ? "Getting " + name + " was cancelled; nothing was changed."
                                     : "Could not get " + name + " " + way_tried(options) + ": " +
                                           fetched.problem().sentence + ". Nothing was changed.";
    log::error(sentence);
    return fail(sentence);
}

// Only passes the request on. The fetch acts on it where it asks slot.cancelled(): in the
// download's progress calls and after the new core has told its version.
bool cancel_fetch(const std::string& name) {
    return cancel_slot(name);
}

Result<Json> use_previous_core(const fs::path& cores_dir, const std::string& name) {
    const CoreKind* kind = find_core_kind(name);
    if (!kind)
        return fail("there is no core called " + name);
    // The same slot a fetch takes, so a swap and a fetch of one core do not work on its files
    // together.
    const FetchSlot slot(name, cores_dir);
    if (!slot.taken())
        return fail(slot_refusal(slot, name));
    if (const auto refusal = place_refusal(cores_dir))
        return fail("Could not use the previous version of " + name + ": " + *refusal + ".");
    const std::vector<std::string> names = file_names(*kind);
    tidy_leftovers(cores_dir, names);
    if (const Result<void> swapped = use_previous(cores_dir, names); !swapped)
        return fail("Could not use the previous version of " + name + ": " + swapped.problem().log +
                    ".");
    const fs::path path = cores_dir / name;
    // Asked after the swap and for information only: a core that gives no version stays in place,
    // and the answer holds null.
    const auto version = core_version(*kind, path);
    log::info("Put the previous version of " + name + " back");
    return Json{{"name", name},
                {"path", path.string()},
                {"version", version ? Json(*version) : Json(nullptr)}};
}

Json check_updates(const fs::path& cores_dir, const FetchOptions& options) {
    Json cores = Json::array();
    // Each core gets an entry, found or not, and a failed lookup is recorded in that entry without
    // ending the loop.
    for (const FoundCore& core : find_cores(CoreLocator(cores_dir))) {
        const auto& found = core.location.found;
        const std::string name = core.kind.program;
        Json answer = {
            {"name", name},
            {"path", found ? Json(found->string()) : Json(nullptr)},
            {"version", core.version ? Json(*core.version) : Json(nullptr)},
            {"source", found ? Json(source_of(core.location, cores_dir)) : Json(nullptr)},
            {"has_previous", fs::exists(cores_dir / previous_name(name))},
            {"latest", nullptr},
            {"newer", false},
            {"error", nullptr}};
        // Mirrors get_core's refusal: a core found outside `cores_dir` is not replaced, so no
        // release is looked up for it and `latest` stays null.
        answer["replaceable"] = !found || answer["source"] == "cores";
        if (answer["replaceable"] == true) {
            std::string error;
            if (const auto release = look_up_release(core.kind, options, error)) {
                answer["latest"] = release->tag;
                // A missing core, or one that gives no version, counts as outdated, so any release
                // found is offered as newer.
                answer["newer"] = !core.version || is_newer(*core.version, release->tag);
            } else {
                answer["error"] = "asked " + way_asked(options) + ": " + error;
            }
        }
        cores.push_back(std::move(answer));
    }
    return cores;
}

}  // namespace kvq::cores
