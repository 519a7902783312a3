/*
 * Turns the notes of a failed fetch into a typed failure, and that failure into the JSON sent with
 * the refresh event.
 */
#include "import/import_failure.hpp"

namespace kvq::xray {

SubImport not_imported(const FetchNotes& notes) {
    if (notes.unreachable.empty())
        return fail(SubFault::NotImported);
    return fail(SubFault::Unreachable, "Could not reach the service: " + notes.unreachable +
                                           ". Check your connection and try again.");
}

Json error_value(const SubImport& failed) {
    // Success and NotImported both give false, so this value alone cannot tell them apart;
    // tell_refresh sends "ok" beside it.
    if (failed || failed.failed_as(SubFault::NotImported))
        return false;
    Json value = Json::object();
    value["kind"] = failed.failed_as(SubFault::Unreachable) ? "unreachable" : "no_subscription";
    value["sentence"] = failed.problem().sentence;
    return value;
}

void tell_refresh(const events::Channel& events, const SubImport& outcome) {
    Json payload = {{"ok", bool(outcome)}};
    if (!outcome)
        payload["error"] = error_value(outcome);
    events.emit("subscription_refresh", payload);
}

}  // namespace kvq::xray
