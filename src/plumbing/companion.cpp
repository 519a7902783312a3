#include "plumbing/companion.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>

#include "plumbing/jobs.hpp"
#include "plumbing/launch.hpp"
#include "plumbing/pipe.hpp"

namespace kvq::companion {

// Shared by the handle and the launcher thread. `mutex` orders kill() against reaping, so a pid is
// never signalled once it has been reaped (and might belong to another process).
struct ChildState {
    std::mutex mutex;
    pid_t pid = -1;
    bool reaped = false;
    int stdin_fd = -1;   // owned by the handle
    int stdout_fd = -1;  // owned by the launcher thread, like the two below
    int stderr_fd = -1;
    int pid_fd = -1;
    std::function<void()> on_exit;  // run on the launcher thread once the child is reaped
};

namespace {

std::string os_error(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

struct SpawnResult {
    std::shared_ptr<ChildState> state;
    std::string error;
};

// Starts the child on the calling (launcher) thread, in a process group of its own: a core that
// forks (a wrapper script, a daemon) is ended as a whole.
SpawnResult start_child(const Command& command) {
    Pipe in, out, err;
    for (Pipe* pipe : {&in, &out, &err}) {
        if (int code = pipe->open())
            return {nullptr, os_error(code)};
    }
    launch::Options options;
    options.argv.push_back(command.program.string());
    options.argv.insert(options.argv.end(), command.args.begin(), command.args.end());
    options.descriptors = {{STDIN_FILENO, in.read_end()},
                           {STDOUT_FILENO, out.write_end()},
                           {STDERR_FILENO, err.write_end()}};
    options.group = launch::Group::Own;
    options.die_with_launching_thread = true;
    options.cgroup = command.cgroup;
    const launch::Launched child = launch::launch(options);
    if (!child)
        return {nullptr,
                (child.in_cgroup ? "cannot join its cgroup: " : "") + os_error(child.error)};
    in.close_read(), out.close_write(), err.close_write();
    auto state = std::make_shared<ChildState>();
    state->pid = child.pid;
    state->stdin_fd = in.release_write();
    state->stdout_fd = out.release_read();
    state->stderr_fd = err.release_read();
    state->pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
    ::fcntl(state->stdout_fd, F_SETFL, O_NONBLOCK);
    ::fcntl(state->stderr_fd, F_SETFL, O_NONBLOCK);
    return {state, {}};
}

// Reads what is there and throws it away; closes the pipe at end of file.
void drain(int& fd) {
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            continue;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        close_fd(fd);
        return;
    }
}

// Reaps the child if it has exited. WNOWAIT first looks without reaping; the reap itself happens
// under the state's lock, so kill() sees either a live (or zombie) pid or `reaped`.
void reap_if_exited(ChildState& child) {
    if (child.reaped)
        return;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != ECHILD)
            return;  // ECHILD: someone else reaped it; treat it as gone
    } else if (info.si_pid != child.pid) {
        return;
    }
    {
        std::lock_guard lock(child.mutex);
        // What the core left running dies with it; until the reap below the group's id cannot
        // be taken by anyone else.
        ::kill(-child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, WNOHANG);
        child.reaped = true;
        close_fd(child.pid_fd);
    }
    if (child.on_exit)
        child.on_exit();
}

// The one thread that forks every child and then drains and reaps them. It is never joined: it
// lives until the process ends, which is what makes PR_SET_PDEATHSIG fire only then.
class Launcher {
  public:
    static Launcher& instance() {
        static Launcher* launcher = new Launcher();  // never destroyed: see above
        return *launcher;
    }

    SpawnResult spawn(const Command& command, std::function<void()> on_exit) {
        Request request{command, std::move(on_exit), {}};
        std::future<SpawnResult> result = request.done.get_future();
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(&request);
        }
        const std::uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
        return result.get();
    }

  private:
    struct Request {
        const Command& command;
        std::function<void()> on_exit;
        std::promise<SpawnResult> done;
    };

    Launcher() {
        wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!start_job("The process launcher", [this] { loop(); }))
            throw std::runtime_error("the process launcher could not be started");
    }

    void take_requests() {
        std::uint64_t count;
        (void)!::read(wake_fd_, &count, sizeof count);
        std::deque<Request*> pending;
        {
            std::lock_guard lock(mutex_);
            pending.swap(requests_);
        }
        for (Request* request : pending) {
            SpawnResult result = start_child(request->command);
            if (result.state) {
                // Set before the first poll, so an exit right after exec is still reported.
                result.state->on_exit = std::move(request->on_exit);
                children_.push_back(result.state);
            }
            request->done.set_value(std::move(result));
        }
    }

    void loop() {
        for (;;) {
            std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
            bool needs_timer = false;
            for (auto& child : children_) {
                for (int fd : {child->stdout_fd, child->stderr_fd, child->pid_fd}) {
                    if (fd >= 0)
                        fds.push_back({fd, POLLIN, 0});
                }
                needs_timer |= !child->reaped && child->pid_fd < 0;
            }
            ::poll(fds.data(), fds.size(), needs_timer ? 200 : -1);
            if (fds[0].revents)
                take_requests();
            for (auto& child : children_) {
                if (child->stdout_fd >= 0)
                    drain(child->stdout_fd);
                if (child->stderr_fd >= 0)
                    drain(child->stderr_fd);
                reap_if_exited(*child);
            }
            std::erase_if(children_, [](const auto& child) {
                return child->reaped && child->stdout_fd < 0 && child->stderr_fd < 0;
            });
        }
    }

    std::mutex mutex_;
    std::deque<Request*> requests_;
    int wake_fd_ = -1;
    std::vector<std::shared_ptr<ChildState>> children_;  // launcher thread only
};

}  // namespace

Child::Child(std::shared_ptr<ChildState> state) : state_(std::move(state)) {}

Child::~Child() {
    std::lock_guard lock(state_->mutex);
    close_fd(state_->stdin_fd);
}

pid_t Child::pid() const {
    return state_->pid;
}

Result<void> Child::kill() {
    std::lock_guard lock(state_->mutex);
    if (state_->reaped)
        return {};
    if (::kill(-state_->pid, SIGKILL) == 0 || ::kill(state_->pid, SIGKILL) == 0 || errno == ESRCH)
        return {};
    return fail({}, os_error(errno));
}

bool Child::reaped() const {
    std::lock_guard lock(state_->mutex);
    return state_->reaped;
}

Result<std::filesystem::path> executable_dir() {
    std::error_code code;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code)
        return fail({}, code.message());
    return exe.parent_path();
}

Result<Command> command_for(const std::string& name) {
    Result<std::filesystem::path> dir = executable_dir();
    if (!dir)
        return dir.problem();
    return Command{*dir / name, {}};
}

Result<std::unique_ptr<Child>> spawn(const Command& command, std::function<void()> on_exit) {
    SpawnResult result = Launcher::instance().spawn(command, std::move(on_exit));
    if (!result.state)
        return fail({}, std::move(result.error));
    return std::make_unique<Child>(std::move(result.state));
}

}  // namespace kvq::companion
