// Every sentence the connection shows the user, written once: why a start failed, why a
// connection ended. The page shows them as they are; the log carries them too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cores/core_locator.hpp"
#include "system_wide/system_wide.hpp"

namespace kvq::connection::messages {

// `looked_in`: the folders tried, the first being where the program's own files are; `skipped`:
// the executables found there but not run, each told with its reason.
std::string core_missing(const std::string& program,
                         const std::vector<std::filesystem::path>& looked_in,
                         const std::vector<cores::SkippedCore>& skipped);
// Where the user may put the missing core by hand: the first sentence of core_missing's advice.
std::string core_missing_advice(const std::string& program,
                                const std::vector<std::filesystem::path>& looked_in);
std::string core_not_started(const std::string& program, const std::string& error);
std::string port_taken(int port, const std::optional<std::string>& holder);
std::string core_exited_at_start(const std::string& program);
std::string core_not_listening(const std::string& program);
std::string server_file_missing();
// A start that failed with no reason of its own.
std::string start_failed();
std::string service_unreachable();
std::string connection_lost(const std::string& program);
// Why a connection ended by itself, as the state's "lost_kind" names it: what the desktop's note
// offers follows the kind, never the sentence.
enum class LossKind { CoreStopped, ServerLeft };
const char* name_of(LossKind kind);
std::string server_left_subscription();
std::string connection_lost_not_serving(const std::string& program);
// The system-wide mode could not be turned on for a connection (by the kind of `why`: a sentence
// of its own, or a few words of why), or ended while connected.
std::string system_wide_not_on(const system_wide::ModeProblem& why);
std::string system_wide_ended();
// Turning the system-wide mode on waited too long for someone to allow it: a reason for
// system_wide_not_on.
std::string permission_unanswered();
// The kill switch holds: the core is down, programs are refused, and it is being brought back.
std::string blocked_reconnecting();
// The end-to-end check fails while the core serves; and passes again after that.
std::string server_not_answering();
std::string server_answering_again();

}  // namespace kvq::connection::messages
