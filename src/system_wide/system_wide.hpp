// The system-wide mode for one connection: before the core starts, its running file and its own
// cgroup; once it serves, the root helper started through pkexec with the table applied; at the
// end, the helper ended (and the kernel drops its table with it). The connection owner calls it
// under its lock, like the desktop's proxy.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "system_wide/core_cgroup.hpp"
#include "system_wide/netguard_link.hpp"
#include "system_wide/running_config.hpp"

namespace kvq::system_wide {

// What the user chose for the mode.
struct Choice {
    bool udp_direct = false;  // other UDP goes out directly instead of being refused
    std::string resolver = kDefaultResolver;  // where DNS goes, through the tunnel
    // systemd-resolved's lookups (every user's) go through the tunnel too: the helper is then
    // started under the polkit action that asks for the administrator's password.
    bool carry_resolved = false;
};

// Whether, with the mode on under `choice`, the lookups programs make through systemd-resolved
// (nss-resolve, D-Bus, varlink) go directly to its usual servers: where it is installed and its
// lookups are not carried.
bool resolved_lookups_direct(const Choice& choice);

// Why the helper's link refused the mode under `choice`, in a few of the user's words: chosen by
// the problem's kind; only a reason of no known kind is quoted.
std::string in_user_words(const LinkProblem& problem, const Choice& choice);

// Why the mode cannot be had here, as one sentence for the user; nothing when it can.
std::optional<std::string> unavailable_reason(const CgroupPlaces& places = {});

// Why the mode stays off for a connection. Unavailable: it cannot be had here, and the
// problem's sentence says why on its own; PermissionUnanswered: nobody allowed it in time (pkexec
// was ended then); Failed: a step failed, and the sentence says why in a few words.
enum class ModeFault { Failed, Unavailable, PermissionUnanswered };
using ModeProblem = Problem<ModeFault>;
using ModeResult = Result<void, ModeFault>;

class SystemWide {
  public:
    // `running_dir`: the private folder the running file is written to.
    explicit SystemWide(std::filesystem::path running_dir) : running_dir_(std::move(running_dir)) {}
    ~SystemWide() { turn_off(); }
    SystemWide(const SystemWide&) = delete;
    SystemWide& operator=(const SystemWide&) = delete;

    // Before xray starts: its running file made from `server_file`, and its cgroup (the same one
    // from then on); or why not, in words for the user. A helper running meanwhile is left alone.
    ModeResult prepare_xray(const std::filesystem::path& server_file, const Choice& choice);
    // The same for mihomo, from clash.yaml.
    ModeResult prepare_clash(const std::filesystem::path& clash_yaml, const Choice& choice);
    // The prepared core's running file.
    const std::filesystem::path& running_file() const { return running_file_; }
    std::filesystem::path cgroup_folder() const { return cgroup_ ? cgroup_->folder() : ""; }

    // Once the prepared core serves: the helper started and asked to apply the table; or why
    // not, in words for the user, and nothing is left applied then. A helper already running
    // under the same consent is asked again instead, and replaces its table (redirecting or
    // blocking) with the new one in one transaction: nothing goes direct in between.
    ModeResult turn_on(const Choice& choice);

    // While on: the table replaced, in one transaction, by one that refuses the user's traffic
    // instead of redirecting it (all but loopback, the local networks and the core's cgroup);
    // the next turn_on redirects again. Why not when the helper refused or is gone.
    ModeResult block();

    // The helper ended, and with it the table; the running file removed. Nothing when off.
    void turn_off();

    bool on() const { return link_ != nullptr; }

    void set_answer_limit(std::chrono::milliseconds limit) { answer_limit_ = limit; }

    // Whether the helper of a mode that is on has ended by itself (or was killed): its table is
    // gone with it.
    bool helper_gone() const { return link_ && link_->gone(); }

  private:
    // The running file's text made from the stored one's.
    using MakeRunning = std::function<Result<std::string>(const std::string& stored)>;
    ModeResult prepare(const std::filesystem::path& stored, const char* running_name,
                       const MakeRunning& make);
    ModeResult refused(const Result<void, LinkFault>& asked, const Choice& choice);

    std::filesystem::path running_dir_;
    std::filesystem::path running_file_;  // while prepared
    std::string prepared_from_;           // the stored file's text it was made from
    std::optional<CoreCgroup> cgroup_;
    std::unique_ptr<NetguardLink> link_;
    bool link_carries_resolved_ = false;  // the consent the running helper was started under
    std::chrono::milliseconds answer_limit_ = kAnswerLimit;
};

}  // namespace kvq::system_wide
