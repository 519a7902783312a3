// Whom kvq-netguard works for: it runs only as root started by pkexec, and then for the user
// pkexec names in PKEXEC_UID; and what that user was allowed, told by its one argument. pkexec
// picks the polkit action by the helper's path and first argument, so each argument has an
// action of its own: "--caller" (the user's own traffic, allowed at the active session) and
// "--resolver" (systemd-resolved's lookups too, which are every user's: the administrator must
// agree). Both actions name their argument: an action naming none would match every argument.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "plumbing/result.hpp"

namespace kvq::netguard {

// The calling user's uid, or a problem saying why when the helper must not start: not root
// (real and effective uid 0), not under pkexec (PKEXEC_UID missing or not a plain number), or
// called by root itself, whose traffic the helper never touches.
Result<uid_t> calling_user(uid_t real_uid, uid_t effective_uid, const char* pkexec_uid);

inline constexpr const char* kCallerArgument = "--caller";
inline constexpr const char* kResolverArgument = "--resolver";

// Whether the helper's arguments (argv without the program's name) give it the administrator's
// consent to carry systemd-resolved's lookups; a problem for anything but exactly one of the two
// arguments.
Result<bool> resolver_consent(int argument_count, const char* const* arguments);

// systemd-resolved's own user, as which it asks upstream servers on the programs' behalf; nothing
// where systemd-resolved is not installed.
std::optional<uid_t> resolver_uid();

}  // namespace kvq::netguard
