#include "netguard/caller.hpp"

#include <pwd.h>

#include <charconv>
#include <cstring>
#include <string_view>

namespace kvq::netguard {

bool calling_user(uid_t real_uid, uid_t effective_uid, const char* pkexec_uid, uid_t& caller,
                  std::string& error) {
    if (real_uid != 0 || effective_uid != 0) {
        error = "must run as root, through pkexec";
        return false;
    }
    const std::string_view text = pkexec_uid ? pkexec_uid : "";
    uid_t value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || status != std::errc() || end != text.data() + text.size() ||
        text[0] == '0' || value == uid_t(-1)) {
        error = "must be started by pkexec for a user other than root";
        return false;
    }
    caller = value;
    return true;
}

bool resolver_consent(int argument_count, const char* const* arguments, bool& consented,
                      std::string& error) {
    if (argument_count == 1 && std::strcmp(arguments[0], kCallerArgument) == 0) {
        consented = false;
        return true;
    }
    if (argument_count == 1 && std::strcmp(arguments[0], kResolverArgument) == 0) {
        consented = true;
        return true;
    }
    error = std::string("takes one argument, ") + kCallerArgument + " or " + kResolverArgument;
    return false;
}

std::optional<uid_t> resolver_uid() {
    const passwd* entry = getpwnam("systemd-resolve");
    return entry ? std::optional<uid_t>(entry->pw_uid) : std::nullopt;
}

}  // namespace kvq::netguard
