// What a web view may navigate to: only our own scheme, in the page and in any frame. Links the
// page opens in a new window go to the desktop's default handler when they fit the scope.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace shell {

// Whether an address may be handed to the desktop: it begins with http://, https://, mailto: or
// tel: and matches `scope` (an ECMAScript pattern matched from the start).
bool opens_outside(const std::string& uri, const std::string& scope);

struct NavigationRules {
    std::string scheme;      // the only scheme views may load
    std::string link_scope;  // see opens_outside
};

// Connects the policy handler to `view`. `rules` must outlive the view.
void attach_navigation_policy(WebKitWebView* view, const NavigationRules* rules);

}  // namespace shell
