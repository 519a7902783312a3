/*
 * Tests and clears `new` within one exclusive update; an unreadable config answers false.
 */
#include "config/first_run.hpp"

#include "config/config.hpp"

namespace kvq {

bool take_first_run() {
    bool first = false;
    Config::update([&first](Json& document) {
        first = member(document, "new") == Json(true);
        document["new"] = false;
    });
    return first;
}

}  // namespace kvq
