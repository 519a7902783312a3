// kvq-netguard: the one part of KVQ VPN that runs as root, started through pkexec by the program
// when all of the user's programs are to go through the VPN, as "kvq-netguard --caller" or, to
// carry systemd-resolved's lookups too, "kvq-netguard --resolver" (see netguard/caller.hpp). It
// reads "enable ...", "block" and "disable" lines from its standard input (see
// netguard/request.hpp), answers each with one line on its standard output, and holds the user's
// nftables table for as long as that input stays open: the program's end, however it ends,
// closes it, and the table goes with the helper.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "netguard/caller.hpp"
#include "netguard/guard.hpp"
#include "netguard/helper/nft_session.hpp"
#include "plumbing/write_all.hpp"

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);  // a program that is gone shows as a failed write
    const kvq::Result<uid_t> caller =
        kvq::netguard::calling_user(getuid(), geteuid(), std::getenv("PKEXEC_UID"));
    const kvq::Result<bool> resolver_consented =
        caller ? kvq::netguard::resolver_consent(argc - 1, argv + 1) : caller.problem();
    if (!resolver_consented) {
        std::fprintf(stderr, "kvq-netguard: %s\n", resolver_consented.problem().log.c_str());
        return 2;
    }
    kvq::netguard::NftSession session;
    if (!session.ready()) {
        std::fprintf(stderr, "kvq-netguard: no nftables context\n");
        return 1;
    }
    kvq::netguard::Guard guard(
        {*caller, kvq::netguard::resolver_uid()}, *resolver_consented,
        [&session](const std::string& commands) { return session.run(commands); },
        kvq::netguard::live_system());

    kvq::netguard::RequestLines lines;
    bool answering = true;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0 || !answering)
            return 0;  // the program is gone: ending removes the table
        lines.feed({buffer, std::size_t(count)}, [&](std::string_view line, bool too_long) {
            answering =
                answering && kvq::write_all(STDOUT_FILENO, guard.answer(line, too_long) + "\n");
        });
    }
}
