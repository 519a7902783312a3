/*
 * Decides from the process's uids, pkexec's variable and the single argument whether the helper
 * may start and for whom, and looks up the resolver's uid. Each refusal comes back as a problem.
 */
#include "netguard/caller.hpp"

#include <pwd.h>

#include <charconv>
#include <cstring>
#include <string_view>

namespace kvq::netguard {

Result<uid_t> calling_user(uid_t real_uid, uid_t effective_uid, const char* pkexec_uid) {
    if (real_uid != 0 || effective_uid != 0)
        return fail({}, "must run as root, through pkexec");
    const std::string_view text = pkexec_uid ? pkexec_uid : "";
    uid_t value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "1000x" stops at the x and is refused. The leading-zero
    // test refuses root's "0" as well as "01000", and uid_t(-1) is no real user but the "no id"
    // value of system calls.
    if (text.empty() || status != std::errc() || end != text.data() + text.size() ||
        text[0] == '0' || value == uid_t(-1))
        return fail({}, "must be started by pkexec for a user other than root");
    return value;
}

Result<bool> resolver_consent(int argument_count, const char* const* arguments) {
    if (argument_count == 1 && std::strcmp(arguments[0], kCallerArgument) == 0)
        return false;
    if (argument_count == 1 && std::strcmp(arguments[0], kResolverArgument) == 0)
        return true;
    return fail({},
                std::string("takes one argument, ") + kCallerArgument + " or " + kResolverArgument);
}

std::optional<uid_t> resolver_uid() {
    const passwd* entry = getpwnam("systemd-resolve");
    return entry ? std::optional<uid_t>(entry->pw_uid) : std::nullopt;
}

}  // namespace kvq::netguard
