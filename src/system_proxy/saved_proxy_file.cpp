/*
 * Reads the saved copy through three checks: the file itself, its JSON form, then whether it names
 * our ports. A file that fails one is handed to refuse, which logs the reason and moves it aside.
 * A missing file passes silently and an unreadable one is only logged, both without being moved.
 * The caller sees no copy in each of these cases.
 */
#include "system_proxy/saved_proxy_file.hpp"

#include <string>

#include "plumbing/json.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/move_aside.hpp"
#include "plumbing/state_file.hpp"

namespace kvq::system_proxy {
namespace {

// The result is empty on every path, so read_saved_proxy can return it directly; a failed move is
// logged and changes nothing for the caller.
std::optional<SavedProxy> refuse(const std::filesystem::path& file, const std::string& why) {
    log::error("ERROR: The saved proxy settings cannot be used: " + why);
    const Result<AsideFile> moved = move_aside(file);
    if (!moved) {
        log::error("ERROR: Could not move the saved proxy settings aside: " + moved.problem().log);
        return std::nullopt;
    }
    log::error("Moved the saved proxy settings to " + kvq::quoted(moved->path.string()));
    if (!moved->warning.empty())
        log::error("ERROR: " + moved->warning);
    return std::nullopt;
}

}  // namespace

std::optional<SavedProxy> read_saved_proxy(const std::filesystem::path& file) {
    std::string text;
    const StateFileRead read = read_state_file(file, kMaxSavedProxyBytes, text);
    switch (read.problem) {
        case StateFileProblem::None:
            break;
        case StateFileProblem::Missing:
            return std::nullopt;
        // Not moved aside: a failed read says nothing about the content, which a later try may
        // still get.
        case StateFileProblem::Unreadable:
            log::error("ERROR: The saved proxy settings cannot be read: " + read.error.message());
            return std::nullopt;
        default:
            return refuse(file, "it is " + describe(read, kMaxSavedProxyBytes));
    }
    const Result<Json> parsed = parse_json(text);
    if (!parsed)
        return refuse(file, parsed.problem().log);
    const Json& json = *parsed;
    // An empty object passes: both members stay empty, so the port checks below have nothing to
    // look at.
    auto saved = saved_from_json(json);
    if (!saved)
        return refuse(file, "it is not an object of texts");
    // We never save our own settings; a copy that names our ports was not written by us.
    if ((saved->gnome && points_at_us(*saved->gnome)) ||
        (saved->kde && kde_points_at_us(*saved->kde)))
        return refuse(file, "it points at our own ports");
    return saved;
}

}  // namespace kvq::system_proxy
