/* What a started child finds itself with, written to a file as lines for the launcher's tests:
 *   fd NUMBER TARGET MODE   for each open descriptor (TARGET as /proc/self/fd shows it; MODE r,
 *                           w or rw)
 *   group own|ours          whether it leads its process group
 *   session own|ours        whether it leads its session
 *   blocked COUNT           how many signals it starts with blocked
 *   sigpipe default|other   SIGPIPE's disposition
 * System calls only, so that a forked child of a threaded program may call it too. */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

enum { kReportMaxFd = 1024 };

static void report_text(int out, const char* text) {
    (void)!write(out, text, strlen(text));
}

static void report_number(int out, long number) {
    char digits[24];
    int at = sizeof digits;
    digits[--at] = '\0';
    do {
        digits[--at] = (char)('0' + number % 10);
        number /= 10;
    } while (number > 0);
    report_text(out, digits + at);
}

/* Looks before it opens `path`, which takes a descriptor of its own. */
static void report_child(const char* path) {
    static unsigned char open_fds[kReportMaxFd];
    static int modes[kReportMaxFd];
    for (int fd = 0; fd < kReportMaxFd; ++fd) {
        modes[fd] = fcntl(fd, F_GETFL);
        open_fds[fd] = modes[fd] >= 0;
    }
    const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    for (int fd = 0; fd < kReportMaxFd; ++fd) {
        if (!open_fds[fd])
            continue;
        char link[32] = "/proc/self/fd/";
        char number[24];
        int length = 0;
        for (int rest = fd; length == 0 || rest > 0; rest /= 10)
            number[length++] = (char)('0' + rest % 10);
        int at = (int)strlen(link);
        while (length > 0)
            link[at++] = number[--length];
        link[at] = '\0';
        char target[256];
        const ssize_t size = readlink(link, target, sizeof target - 1);
        target[size < 0 ? 0 : size] = '\0';
        const int access = modes[fd] & O_ACCMODE;
        report_text(out, "fd ");
        report_number(out, fd);
        report_text(out, " ");
        report_text(out, target);
        report_text(out, access == O_RDONLY ? " r\n" : access == O_WRONLY ? " w\n" : " rw\n");
    }
    report_text(out, getpgrp() == getpid() ? "group own\n" : "group ours\n");
    report_text(out, getsid(0) == getpid() ? "session own\n" : "session ours\n");
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, NULL, &blocked);
    int count = 0;
    for (int number = 1; number < NSIG; ++number)
        count += sigismember(&blocked, number) == 1;
    report_text(out, "blocked ");
    report_number(out, count);
    struct sigaction pipe_action;
    sigaction(SIGPIPE, NULL, &pipe_action);
    report_text(out,
                pipe_action.sa_handler == SIG_DFL ? "\nsigpipe default\n" : "\nsigpipe other\n");
    close(out);
}
