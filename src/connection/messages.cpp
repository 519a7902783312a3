/*
 * Builds the connection's sentences from fixed text and the caller's values. The functions keep no
 * state and log nothing; they return text for the caller to show, log or store. Some sentences are
 * put together from others: core_missing() includes core_missing_advice(), and the system-wide
 * ones end in a shared closing sentence. Spaces and full stops at the joints therefore matter when
 * a text is changed.
 */
#include "connection/messages.hpp"

namespace kvq::connection::messages {

std::string core_missing(const std::string& program,
                         const std::vector<std::filesystem::path>& looked_in,
                         const std::vector<cores::SkippedCore>& skipped) {
    std::string places;
    // The separator goes before each folder but the first: /a and /b become "/a, /b".
    for (const auto& folder : looked_in)
        places += (places.empty() ? "" : ", ") + folder.string();
    std::string passed_over;
    // Each entry brings its own leading space and full stop, so an empty list leaves no trace in
    // the sentence.
    for (const auto& core : skipped)
        passed_over += " Passed over " + core.file.string() + ": " + core.reason + ".";
    return "The proxy core " + program + " is missing. " + core_missing_advice(program, looked_in) +
           " It was looked for in: " + places + "." + passed_over;
}

std::string core_missing_advice(const std::string& program,
                                const std::vector<std::filesystem::path>& looked_in) {
    // The first folder may be read only when there is one; an empty list falls back to PATH.
    const std::string beside_us = looked_in.empty() ? "a folder on PATH" : looked_in[0].string();
    return "Put the " + program + " program in " + beside_us + " and try again.";
}

std::string core_not_started(const std::string& program, const std::string& error) {
    // `error` should come without a final full stop, as one is added here.
    return "The proxy core " + program + " could not be started: " + error + ".";
}

std::string port_taken(int port, const std::optional<std::string>& holder) {
    // With port 1080 and holder "abc" this reads "Port 1080 is used by another program (abc).";
    // without a holder the brackets are left out.
    return "Port " + std::to_string(port) + " is used by another program" +
           (holder ? " (" + *holder + ")" : std::string()) + ". Close that program and try again.";
}

std::string core_exited_at_start(const std::string& program) {
    return "The proxy core " + program +
           " stopped right after starting: it could not use this server. Try another server, or "
           "see the logs file.";
}

std::string core_not_listening(const std::string& program) {
    return "The proxy core " + program +
           " did not open its ports in time. Please try again or see the logs file.";
}

std::string server_file_missing() {
    return "This server's configuration is missing. Refresh the subscription or pick another "
           "server.";
}

std::string start_failed() {
    return "Server start failed. Please try again or see logs file.";
}

std::string service_unreachable() {
    return "The automatic choice could not reach the service. Check your connection and try "
           "again.";
}

// For a core whose process has exited. One that still runs but has left its ports gets
// connection_lost_not_serving().
std::string connection_lost(const std::string& program) {
    return "The connection was lost: the proxy core " + program +
           " stopped. Your previous proxy settings were restored.";
}

const char* name_of(LossKind kind) {
    // Kinds other than ServerLeft come out as "core_stopped", so a new LossKind needs its own
    // branch here.
    return kind == LossKind::ServerLeft ? "server_left" : "core_stopped";
}

std::string server_left_subscription() {
    return "Your server is no longer in the subscription, so you were disconnected. Your previous "
           "proxy settings were restored.";
}

std::string connection_lost_not_serving(const std::string& program) {
    return "The connection was lost: the proxy core " + program +
           " stopped serving on its ports. Your previous proxy settings were restored.";
}

namespace {
// Starts with a space because it is appended straight after a finished sentence.
constexpr const char* kProxyAlone = " Only programs that use the desktop's proxy are protected.";
}

std::string system_wide_not_on(const system_wide::ModeProblem& why) {
    switch (why.kind) {
        case system_wide::ModeFault::Unavailable:
            // Here why.sentence stands as a full sentence with its own full stop; in the Failed
            // case below it is a fragment, and the full stop is added.
            return why.sentence + kProxyAlone;
        case system_wide::ModeFault::PermissionUnanswered:
            return permission_unanswered() + kProxyAlone;
        case system_wide::ModeFault::Failed:
            break;
    }
    return "All programs could not be sent through KVQ VPN: " + why.sentence + "." + kProxyAlone;
}

std::string system_wide_ended() {
    // Made a std::string first, since two character pointers cannot be joined with +.
    return std::string("All programs are no longer sent through KVQ VPN: its helper stopped.") +
           kProxyAlone;
}

std::string permission_unanswered() {
    return "The request for permission to send all programs through KVQ VPN was not answered in "
           "time.";
}

std::string blocked_reconnecting() {
    return "Blocked: the VPN is down, reconnecting";
}

std::string server_not_answering() {
    return "Connected, but the server does not answer. Try another server, or wait: KVQ VPN keeps "
           "checking.";
}

std::string server_answering_again() {
    return "The server answers again: your connection works.";
}

}  // namespace kvq::connection::messages
