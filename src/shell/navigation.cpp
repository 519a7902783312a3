/*
 * Decides each navigation by the scheme of the requested address and by whether it asks for a new
 * window. Ordinary navigations proceed or are dropped inside the view, while new-window requests
 * are dropped there and at most passed on to the desktop. The rules are read through a bare
 * pointer at each decision.
 */
#include "shell/navigation.hpp"

#include <gio/gio.h>

#include <array>
#include <regex>
#include <string_view>

#include "shell/gobject_ptr.hpp"

namespace shell {
namespace {

bool has_scheme(const char* uri, const std::string& scheme) {
    // A null address or one without a scheme yields a null pointer here and counts as no match.
    const g_chars_ptr uri_scheme(uri ? g_uri_parse_scheme(uri) : nullptr);
    return uri_scheme && scheme == uri_scheme.get();
}

const char* request_uri(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

void open_outside(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

// TRUE tells WebKit the decision has been made here; FALSE leaves other kinds, such as responses,
// to its default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    const auto* rules = static_cast<const NavigationRules*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            if (has_scheme(request_uri(decision), rules->scheme))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            const char* uri = request_uri(decision);
            if (uri && opens_outside(uri, rules->link_scope))
                open_outside(uri);
            // Ignored even when the link was handed out, so no new view is opened for it.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

bool opens_outside(const std::string& uri, const std::string& scope) {
    static constexpr std::array<std::string_view, 4> kPrefixes{"http://", "https://",
                                                               "mailto:", "tel:"};
    bool known_kind = false;
    for (std::string_view prefix : kPrefixes)
        known_kind = known_kind || std::string_view(uri).substr(0, prefix.size()) == prefix;
    if (!known_kind)
        return false;
    try {
        // The match must begin at the first character but need not reach the end: the scope
        // "mailto:a" accepts "mailto:ab" but not "mailto:ba".
        return std::regex_search(uri, std::regex(scope), std::regex_constants::match_continuous);
    } catch (const std::regex_error&) {
        // A scope that is not a valid pattern lets no address out.
        return false;
    }
}

void attach_navigation_policy(WebKitWebView* view, const NavigationRules* rules) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy),
                     const_cast<NavigationRules*>(rules));
}

}  // namespace shell
