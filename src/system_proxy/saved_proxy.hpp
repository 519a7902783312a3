// The user's own proxy settings while ours are in place, one copy per desktop whose settings
// were saved (GNOME, Plasma), and putting them back on every desktop at once. The program keeps
// the copy in the data folder and hands the same copy to the guardian.
#pragma once

#include <optional>

#include "plumbing/json.hpp"
#include "system_proxy/kde_proxy_state.hpp"
#include "system_proxy/proxy_state.hpp"

namespace kvq::system_proxy {

struct SavedProxy {
    std::optional<ProxySnapshot> gnome;
    std::optional<KdeSnapshot> kde;
    bool operator==(const SavedProxy&) const = default;
};

// GNOME's keys at the top level (the form of copies saved before Plasma was handled, which
// stay readable), Plasma's under "kde". Nothing for anything else.
Json saved_to_json(const SavedProxy& saved);
std::optional<SavedProxy> saved_from_json(const Json& json);

// Puts back what still points at us on each desktop (no copy at all: switch off a proxy still
// pointing at us). Failed when a desktop whose copy was saved could not be put back.
PutBack put_back_all(const std::optional<SavedProxy>& saved);

}  // namespace kvq::system_proxy
