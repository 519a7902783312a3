// Whom kvq-netguard works for: it runs only as root started by pkexec, and then for the user
// pkexec names in PKEXEC_UID.
#pragma once

#include <sys/types.h>

#include <string>

namespace kvq::netguard {

// The calling user's uid, or false with `error` when the helper must not start: not root (real
// and effective uid 0), not under pkexec (PKEXEC_UID missing or not a plain number), or called
// by root itself, whose traffic the helper never touches.
bool calling_user(uid_t real_uid, uid_t effective_uid, const char* pkexec_uid, uid_t& caller,
                  std::string& error);

}  // namespace kvq::netguard
