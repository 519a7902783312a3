#include "system_wide/netguard_link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "plumbing/launch.hpp"
#include "plumbing/write_all.hpp"

namespace kvq::system_wide {

Result<std::unique_ptr<NetguardLink>> NetguardLink::start(const std::vector<std::string>& command) {
    // Our end is close-on-exec, so no core or tool started later holds the helper's input open
    // past this process's end.
    int ends[2];
    int messages[2];  // pkexec's own words on its standard error tell its refusals apart
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return fail({}, std::strerror(errno));
    if (pipe2(messages, O_CLOEXEC | O_NONBLOCK) != 0) {
        const std::string reason = std::strerror(errno);
        close(ends[0]);
        close(ends[1]);
        return fail({}, reason);
    }
    launch::Options options;
    options.argv = command;
    options.search_path = true;
    options.descriptors = {
        {STDIN_FILENO, ends[1]}, {STDOUT_FILENO, ends[1]}, {STDERR_FILENO, messages[1]}};
    // A process group of its own, so that a pkexec that has to be ended goes with all it started.
    options.group = launch::Group::Own;
    const launch::Launched helper = launch::launch(options);
    close(ends[1]);
    close(messages[1]);
    if (!helper) {
        close(ends[0]);
        close(messages[0]);
        return fail({}, "cannot start " + command[0] + ": " + helper.reason());
    }
    return std::unique_ptr<NetguardLink>(new NetguardLink(helper.pid, ends[0], messages[0]));
}

NetguardLink::~NetguardLink() {
    close(helper_);  // the helper reads the end of its input and ends, and its table with it
    close(messages_);
    if (!reaped_ && !reap_within(kEndGrace))
        end_process_group();
}

// Whether pkexec is still waiting for polkit's answer: once allowed, it becomes the helper.
bool NetguardLink::waiting_for_permission() const {
    std::string name(16, '\0');
    const int file =
        open(("/proc/" + std::to_string(pid_) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const ssize_t count = read(file, name.data(), name.size());
    close(file);
    return count > 0 && name.substr(0, std::size_t(count)) == "pkexec\n";
}

bool NetguardLink::reap_within(std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        const pid_t done = waitpid(pid_, &status_, WNOHANG);
        if (done == pid_ || (done < 0 && errno == ECHILD)) {
            reaped_ = true;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        usleep(10 * 1000);
    }
}

// pkexec waiting for permission does not end when its input closes; it runs as its caller until
// it is allowed, so it can be ended, and the group takes anything it started with it. The helper
// itself runs as root and cannot be signalled: one that outlives its input is left, never waited
// for without end.
void NetguardLink::end_process_group() {
    kill(-pid_, SIGTERM);
    if (reap_within(kEndGrace))
        return;
    kill(-pid_, SIGKILL);
    reap_within(kEndGrace);
}

// What the helper (or pkexec) wrote on its standard error, the first few KiB.
std::string NetguardLink::messages_written() {
    std::string text;
    char buffer[1024];
    ssize_t count;
    while (text.size() < 4096 && (count = read(messages_, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(count));
    return text;
}

bool NetguardLink::gone() const {
    // The helper says nothing unasked: anything to read is its end.
    pollfd fd{helper_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0)
        return false;
    char byte;
    return (fd.revents & (POLLHUP | POLLERR)) != 0 ||
           recv(helper_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

NetguardLink::Reply NetguardLink::read_answer(std::string& answer,
                                              std::chrono::milliseconds patience) {
    // Fixed once, so partial reads and interrupted calls do not stretch the patience.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Buffered bytes are searched before polling, as one read may bring more than a line:
        // "ok\nerr" answers "ok" and leaves "err" in pending_.
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            answer = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return Reply::Answer;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{helper_, POLLIN, 0};
        // Clamped at 0 because a negative timeout would make poll wait without limit.
        const int ready = poll(&fd, 1, int(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready == 0 ? Reply::Silent : Reply::Closed;
        char buffer[512];
        const ssize_t count = read(helper_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return Reply::Closed;
        pending_.append(buffer, std::size_t(count));
    }
}

// pkexec's own statuses: 126 when the user was not authorized or dismissed the dialog, 127
// when no authentication agent could ask (or the helper is not where the action says).
LinkProblem NetguardLink::why_gone(std::chrono::milliseconds grace) {
    using enum LinkFault;
    if (!reap_within(grace))
        return fail(Other, {}, "the helper does not answer");
    const int status = status_;
    // pkexec ends with 127 when polkit said no, when no agent could ask and when the helper is
    // not there: only its message tells which.
    const std::string said = messages_written();
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127)) {
        if (WEXITSTATUS(status) == 126 || said.find("Not authorized") != std::string::npos)
            return fail(NotAuthorized, {}, "not authorized");
        if (said.find("authentication agent") != std::string::npos)
            return fail(NoAgent, {}, "no authentication agent");
        if (said.find("Cannot run program") != std::string::npos ||
            said.find("No such file") != std::string::npos)
            return fail(NotInstalled, {}, "the helper is not installed");
        return fail(NoAgent, {}, "no authentication agent, or the helper is not installed");
    }
    if (WIFEXITED(status))
        return fail(Other, {},
                    "the helper ended with status " + std::to_string(WEXITSTATUS(status)));
    return fail(Other, {}, "the helper was killed");
}

Result<void, LinkFault> NetguardLink::ask(const netguard::Request& request,
                                          std::chrono::milliseconds patience) {
    if (reaped_)
        return fail(LinkFault::Other, {}, "the helper is gone");
    std::string answer;
    const Reply reply = kvq::write_all(helper_, netguard::format_request(request) + "\n")
                            ? read_answer(answer, patience)
                            : Reply::Closed;
    if (reply == Reply::Silent && waiting_for_permission()) {
        end_process_group();
        return fail(LinkFault::PermissionUnanswered, {}, kPermissionUnanswered);
    }
    if (reply != Reply::Answer) {
        // A helper that closed its end is ending: wait a moment for its status.
        return why_gone(reply == Reply::Closed ? std::chrono::milliseconds(kEndGrace)
                                               : std::chrono::milliseconds(0));
    }
    if (answer == "ok")
        return {};
    return fail(LinkFault::Other, {},
                answer.rfind("error ", 0) == 0 ? answer.substr(6) : "unexpected answer: " + answer);
}

}  // namespace kvq::system_wide
