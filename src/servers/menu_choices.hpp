// The few servers a short menu offers out of the whole list: the fastest first, by the best
// delay known of each, then the rest by name, up to a limit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plumbing/json.hpp"

namespace kvq::servers {

struct MenuChoice {
    // What `start` and `selected_server` take: the record's "server", else its domain.
    std::string server;
    std::string label;  // the record's name; a further server on a host adds its server name
};

inline constexpr std::size_t kMenuFastest = 5;
inline constexpr std::size_t kMenuLimit = 15;

// Out of `list` (the server list's records, with "speed" and perhaps "real_delay"): the
// `fastest` measured ones by delay (any real delay before any TCP one), then the rest by name,
// those that did not answer last; `limit` in all. The server `keep` (the connected one) is always
// among them, in the last place when it would not be.
std::vector<MenuChoice> menu_choices(const Json& list, const std::string& keep,
                                     std::size_t fastest = kMenuFastest,
                                     std::size_t limit = kMenuLimit);

}  // namespace kvq::servers
