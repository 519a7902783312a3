/*
 * Turns the saved settings of both desktops into one JSON object and back, and undoes our change
 * on both. Plasma's copy is one member and whatever else the object holds is taken as GNOME's.
 * Putting back runs on each desktop whatever the other's result, then folds the two results into
 * one.
 */
#include "system_proxy/saved_proxy.hpp"

#include "system_proxy/kde_proxy.hpp"

namespace kvq::system_proxy {
namespace {

constexpr const char* kKdeMember = "kde";

}  // namespace

Json saved_to_json(const SavedProxy& saved) {
    Json json = saved.gnome ? snapshot_to_json(*saved.gnome) : Json::object();
    if (saved.kde)
        json[kKdeMember] = kde_snapshot_to_json(*saved.kde);
    return json;
}

std::optional<SavedProxy> saved_from_json(const Json& json) {
    if (!json.is_object())
        return std::nullopt;
    SavedProxy saved;
    // A copy to cut Plasma's member out of, as `json` is const and the rest must hold GNOME's keys
    // alone.
    Json gnome = json;
    if (const auto kde = json.find(kKdeMember); kde != json.end()) {
        saved.kde = kde_snapshot_from_json(*kde);
        if (!saved.kde)
            return std::nullopt;
        gnome.erase(kKdeMember);
    }
    // Nothing left means no GNOME copy was saved; {} gives a value with both members empty.
    if (!gnome.empty()) {
        saved.gnome = snapshot_from_json(gnome);
        if (!saved.gnome)
            return std::nullopt;
    }
    return saved;
}

PutBack put_back_all(const std::optional<SavedProxy>& saved) {
    const auto gnome = saved ? saved->gnome : std::nullopt;
    const auto kde = saved ? saved->kde : std::nullopt;
    const PutBack gnome_result = put_back(gnome);
    const PutBack kde_result = kde_put_back(kde);
    // A desktop whose settings were never saved loses nothing when it cannot be reached.
    if ((gnome_result == PutBack::Failed && (gnome || !saved)) ||
        (kde_result == PutBack::Failed && kde))
        return PutBack::Failed;
    // A failure on a desktop without a copy can still end here: only Plasma saved, GNOME Failed,
    // Plasma Done gives Done.
    if (gnome_result == PutBack::Done || kde_result == PutBack::Done)
        return PutBack::Done;
    return PutBack::NothingOurs;
}

}  // namespace kvq::system_proxy
