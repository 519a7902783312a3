// The import commands: one share link typed by the user, a new subscription, and re-importing
// the stored subscription.
#pragma once

#include <string>

#include "app/context.hpp"
#include "plumbing/result.hpp"

namespace kvq::commands {

// Why a subscription was not imported: the service could not be reached at all (the problem's
// sentence says why, for the user), or anything else (the address is not one the service knows,
// its answer is not a list of servers, a write failed: the log says which).
enum class SubFault { Unreachable, NotImported };
using SubImport = Result<void, SubFault>;

// True when the link was imported; false (answered as an error value) when it was rejected.
bool add_server(AppContext& context, const std::string& link);

// Imports the subscription; add_sub appends to the servers there are.
SubImport add_sub(AppContext& context, const std::string& sub);
// Replace the subscription's servers (the new text's, or the stored text fetched again) only
// once the new list was fetched and holds an importable server; a failure changes nothing. The
// user's manual servers are kept.
SubImport replace_sub(AppContext& context, const std::string& sub);
SubImport update_sub(AppContext& context);

}  // namespace kvq::commands
