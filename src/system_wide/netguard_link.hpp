// The program's end of kvq-netguard, the root helper: started through pkexec with one end of an
// anonymous socket pair as its standard input and output (a socket, so that writing to a helper
// that is gone fails instead of raising SIGPIPE). The helper's table lives exactly as long as our
// end of its input: dropping the link (or this process ending, however it ends) ends the helper and
// the table.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "netguard/request.hpp"
#include "plumbing/result.hpp"

namespace kvq::system_wide {

// pkexec runs the helper only by the path its polkit action names (a build setting).
inline constexpr const char* kNetguardPath = KVQ_NETGUARD_PATH;

// How long the first answer may take: polkit may be asking someone for permission.
inline constexpr std::chrono::seconds kAnswerLimit{30};
// How long an ending helper may take to go once its input is closed, and once it is signalled.
inline constexpr std::chrono::seconds kEndGrace{2};
// The log's words for an answer that did not come because pkexec was still waiting for permission.
inline constexpr const char* kPermissionUnanswered = "the request for permission was not answered";

// Why a request got no "ok": the kinds the program tells the user apart; the rest is Other, with
// the helper's reason or why it gave none in the problem's log words.
enum class LinkFault { Other, NotAuthorized, NoAgent, NotInstalled, PermissionUnanswered };
using LinkProblem = Problem<LinkFault>;

class NetguardLink {
  public:
    // Starts `command` (pkexec and the helper's path; tests give stand-ins), or a problem with
    // the reason in its log.
    static Result<std::unique_ptr<NetguardLink>> start(const std::vector<std::string>& command);
    ~NetguardLink();
    NetguardLink(const NetguardLink&) = delete;
    NetguardLink& operator=(const NetguardLink&) = delete;

    // Sends the request and waits for its answer: done for "ok"; otherwise the helper's reason,
    // or why there was no answer (pkexec refused, the helper is gone, no answer within
    // `patience`: the first answer waits for polkit, which may ask for a password). pkexec still
    // waiting for permission then is ended with all it started (PermissionUnanswered).
    Result<void, LinkFault> ask(const netguard::Request& request,
                                std::chrono::milliseconds patience = kAnswerLimit);

    // Whether the helper has closed its end (it ended, or was killed), without waiting.
    bool gone() const;

  private:
    NetguardLink(pid_t pid, int helper, int messages)
        : pid_(pid), helper_(helper), messages_(messages) {}
    enum class Reply { Answer, Closed, Silent };
    Reply read_answer(std::string& answer, std::chrono::milliseconds patience);
    LinkProblem why_gone(std::chrono::milliseconds grace);
    std::string messages_written();
    bool waiting_for_permission() const;
    bool reap_within(std::chrono::milliseconds grace);
    void end_process_group();

    pid_t pid_;
    int helper_;           // our end of the socket pair
    int messages_;         // the helper's standard error
    std::string pending_;  // bytes read past the last answer
    bool reaped_ = false;
    int status_ = 0;  // once reaped
};

}  // namespace kvq::system_wide
