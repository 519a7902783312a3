// Why a subscription import or refresh failed, as the page and the tray are told it: the service
// could not be reached at all (the sentence says why, for the user), there is no subscription to
// refresh (servers added by hand only: nothing went wrong, the sentence says so), or anything
// else (the address is not one the service knows, its answer is not a list of servers, a write
// failed: the log says which).
#pragma once

#include "import/subscription.hpp"
#include "plumbing/events.hpp"
#include "plumbing/json.hpp"
#include "plumbing/result.hpp"

namespace kvq::xray {

enum class SubFault { Unreachable, NoSubscription, NotImported };
using SubImport = Result<void, SubFault>;

// A fetch or import that failed: Unreachable with its sentence when the notes say the service
// could not be reached, else NotImported.
SubImport not_imported(const FetchNotes& notes);

// The error value the page reads: false, or {"kind": "unreachable" or "no_subscription",
// "sentence"}.
Json error_value(const SubImport& failed);

// Tells the page how a refresh of the subscription ended ("subscription_refresh" event):
// {"ok": true}, or {"ok": false, "error": error_value}.
void tell_refresh(const events::Channel& events, const SubImport& outcome);

}  // namespace kvq::xray
