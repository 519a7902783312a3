// One instance per desktop session: the application's identifier is claimed as a unique name on
// the session bus. A later launch asks the running instance to present itself and learns that it
// must end.
#pragma once

#include <functional>
#include <string>

namespace shell {

enum class Instance {
    Primary,  // we hold the name; `on_activate` runs (on the event loop) for every later launch
    Remote,   // another instance holds it and has been asked to present itself
    NoBus,    // no session bus: uniqueness must be decided another way
};

// Claims `identifier`. Call before anything else is touched; the claim lasts for the process.
Instance claim_instance(const std::string& identifier, std::function<void()> on_activate);

}  // namespace shell
