// The import commands: one share link typed by the user, a new subscription, and re-importing
// the stored subscription.
#pragma once

#include <string>

#include "app/context.hpp"
#include "import/import_failure.hpp"

namespace kvq::commands {

using xray::SubFault;
using xray::SubImport;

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
