/*
 * Takes a connection through the mode: prepare_xray or prepare_clash writes the core's running
 * file and makes its cgroup, turn_on starts the root helper or asks the running one again, block
 * swaps redirecting for refusing, and turn_off undoes all but the cgroup. The steps share cgroup_,
 * made once and kept for later connections, and link_, whose end is the helper's end. Failures
 * come back as a ModeFault with words for the user. Nothing here takes a lock, so calls must not
 * overlap.
 */
#include "system_wide/system_wide.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

#include "netguard/caller.hpp"
#include "plumbing/atomic_file.hpp"
#include "plumbing/logger.hpp"
#include "system_wide/answering_address.hpp"
#include "system_wide/clash_running_config.hpp"
#include "system_wide/socket_factory.hpp"

namespace kvq::system_wide {
namespace {

constexpr const char* kPkexec = "/usr/bin/pkexec";

// The kernel drops a table with it owner's socket from Linux 5.12 on.
bool kernel_drops_owned_tables() {
    utsname name{};
    int major = 0, minor = 0;
    // Just the two leading numbers count: 5.15.0-generic reads as 5 and 15 and passes, 5.4.0
    // fails, and 6.1 passes by its major number. A release that does not parse counts as too old.
    return uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
           (major > 5 || (major == 5 && minor >= 12));
}

}  // namespace

std::string in_user_words(const LinkProblem& problem, const Choice& choice) {
    switch (problem.kind) {
        case LinkFault::NotAuthorized:
            // With carry_resolved the question went to an administrator, so the refusal is not put
            // down to the user.
            return choice.carry_resolved
                       ? "the administrator did not allow carrying systemd-resolved's lookups"
                       : "you did not allow it";
        case LinkFault::NoAgent:
            return "no authentication agent could ask you for permission";
        case LinkFault::NotInstalled:
            return "its helper kvq-netguard is not installed";
        // These have no fixed words, so the log is quoted; refused still tells an unanswered
        // question apart by its ModeFault.
        case LinkFault::PermissionUnanswered:
        case LinkFault::Other:
            break;
    }
    return "its helper answered: " + problem.log;
}

bool resolved_lookups_direct(const Choice& choice) {
    return !choice.carry_resolved && netguard::resolver_uid().has_value();
}

std::optional<std::string> unavailable_reason(const CgroupPlaces& places) {
    // The first check that fails gives the sentence, so root reads about root even where the
    // helper is missing as well.
    if (geteuid() == 0)
        return "The system-wide mode works for a normal user, and KVQ VPN runs as root.";
    if (access(kNetguardPath, X_OK) != 0)
        return std::string("The system-wide mode is not installed: kvq-netguard is missing (") +
               kNetguardPath + ").";
    if (access(kPkexec, X_OK) != 0)
        return "The system-wide mode needs pkexec, which is not installed.";
    if (!kernel_drops_owned_tables())
        return "The system-wide mode needs Linux 5.12 or newer.";
    return CoreCgroup::unavailable(places);
}

ModeResult SystemWide::prepare_xray(const std::filesystem::path& server_file,
                                    const Choice& choice) {
    // A helper still running holds its table: the server's addresses are tried from the core's
    // cgroup, whose connections it leaves alone.
    std::unique_ptr<SocketFactory> factory;
    // Without a link no factory is needed. If the child cannot start, factory stays null and
    // open_socket empty, and the preparation goes on instead of failing.
    if (link_ && cgroup_) {
        if (auto started = SocketFactory::start(cgroup_->folder()))
            factory = std::move(*started);
    }
    // The lambda holds factory by reference, which is sound because both live until prepare has
    // returned; the child then ends with factory.
    const OpenSocket open_socket =
        factory ? OpenSocket([&factory](int family) { return factory->open_tcp(family); })
                : OpenSocket();
    return prepare(server_file, "xray.json", [&](const std::string& text) {
        return xray_running_config(text, choice.resolver, [&](const std::string& host, int port) {
            return answering_ipv4_of(host, port, open_socket);
        });
    });
}

ModeResult SystemWide::prepare_clash(const std::filesystem::path& clash_yaml,
                                     const Choice& choice) {
    return prepare(clash_yaml, "clash.yaml", [&choice](const std::string& text) {
        return clash_running_config(text, choice.resolver);
    });
}

ModeResult SystemWide::prepare(const std::filesystem::path& stored, const char* running_name,
                               const MakeRunning& make) {
    if (auto why = unavailable_reason())
        return fail(ModeFault::Unavailable, *why);
    const Result<std::string> text = read_file(stored);
    // The same file again (the kill switch's restart, while the table refuses the lookups a new
    // running file needs): the one made from it still stands.
    if (text && *text == prepared_from_ && running_file_ == running_dir_ / running_name &&
        std::filesystem::exists(running_file_))
        return {};
    // A failed read takes the same way out as a failed making, so both end in the one sentence
    // below.
    const Result<std::string> running = text ? make(*text) : text.problem();
    if (!running)
        return fail(ModeFault::Failed, "the core's configuration could not be prepared (" +
                                           running.problem().log + ")");
    create_private_folder(running_dir_);
    running_file_ = running_dir_ / running_name;
    if (const Result<void> written = replace_file(running_file_, *running); !written)
        return fail(ModeFault::Failed,
                    "its running file could not be written (" + written.problem().log + ")");
    // Recorded only once the file is written, so a text whose making or writing failed does not
    // pass for prepared at the next call.
    prepared_from_ = *text;
    // The cgroup outlives turn_off and is made just once, so a helper that is still running keeps
    // a table whose cgroup path fits the next core too.
    if (!cgroup_) {
        Result<CoreCgroup> made = CoreCgroup::make();
        if (!made)  // a sentence of its own
            return fail(ModeFault::Unavailable, made.problem().sentence);
        cgroup_.emplace(std::move(*made));
    }
    return {};
}

ModeResult SystemWide::turn_on(const Choice& choice) {
    // The request below names the cgroup by its path, so a prepare must have made it first.
    if (!cgroup_)
        return fail(ModeFault::Failed, "the proxy core has no cgroup of its own");
    // A helper that has ended cannot be asked, and one started under the other consent cannot
    // change it, since the consent is an argument of its start. Either is dropped here, and the
    // block below starts a new one.
    if (link_ && (link_->gone() || link_carries_resolved_ != choice.carry_resolved))
        turn_off();
    if (!link_) {
        const char* consent =
            choice.carry_resolved ? netguard::kResolverArgument : netguard::kCallerArgument;
        Result<std::unique_ptr<NetguardLink>> started =
            NetguardLink::start({kPkexec, kNetguardPath, consent});
        // A helper that could not be started is reported like a refusal of kind Other, so the user
        // reads the log's reason.
        if (!started)
            return refused(fail(LinkFault::Other, {}, started.problem().log), choice);
        // Stored before the request is sent, because refused ends the helper through link_.
        link_ = std::move(*started);
        link_carries_resolved_ = choice.carry_resolved;
    }
    const netguard::EnableRequest request{kRedirectPort, kDnsPort, cgroup_->relative(),
                                          choice.udp_direct, choice.carry_resolved};
    const Result<void, LinkFault> asked = link_->ask(request, answer_limit_);
    if (!asked)
        return refused(asked, choice);
    log::info("All programs go through the proxy core");
    return {};
}

ModeResult SystemWide::block() {
    if (!link_ || link_->gone())
        return fail(ModeFault::Failed, "its helper stopped");
    // Unlike refused, a failure here keeps link_: on() stays true, and the caller decides whether
    // to call turn_off.
    if (const Result<void, LinkFault> asked = link_->ask(netguard::BlockRequest{}); !asked) {
        log::error("ERROR: The kill switch could not block the user's traffic: " +
                   asked.problem().log);
        return fail(ModeFault::Failed, asked.problem().log);
    }
    log::info("All programs are blocked while the proxy core is down");
    return {};
}

// Nothing is left applied after a refusal: the helper ends and takes its table with it.
ModeResult SystemWide::refused(const Result<void, LinkFault>& asked, const Choice& choice) {
    link_.reset();
    log::error("ERROR: The system-wide mode could not be turned on: " + asked.problem().log);
    // An unanswered question stays a fault of its own, so a caller can tell it from a denial; the
    // other kinds all become Failed.
    return fail(asked.failed_as(LinkFault::PermissionUnanswered) ? ModeFault::PermissionUnanswered
                                                                 : ModeFault::Failed,
                in_user_words(asked.problem(), choice));
}

void SystemWide::turn_off() {
    if (link_) {
        link_.reset();  // waits for the helper's end: its table is gone when this returns
        log::info("All programs go their own way again");
    }
    // Done even without a link, since prepare may have written a file for a turn_on that failed or
    // never came. A failed removal is ignored.
    std::error_code ignored;
    if (!running_file_.empty())
        std::filesystem::remove(running_file_, ignored);
    // With both cleared, the next prepare makes the file anew, even from the same stored text.
    running_file_.clear();
    prepared_from_.clear();
}

}  // namespace kvq::system_wide
