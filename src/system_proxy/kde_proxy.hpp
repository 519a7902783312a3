// KDE Plasma's proxy settings on disk: read and written through the desktop's own
// kreadconfig/kwriteconfig (6, or 5 where there is no 6) in kioslaverc, after which running
// programs are told to read them again (the KIO scheduler's reparseSlaveConfiguration signal).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cores/proxy_ports.hpp"
#include "system_proxy/kde_proxy_state.hpp"
#include "system_proxy/proxy_state.hpp"

namespace kvq::system_proxy {

// Whether XDG_CURRENT_DESKTOP lists KDE among its desktops.
bool is_plasma_session();

// The matching pair of configuration tools found on PATH.
struct KdeTools {
    std::string reader;
    std::string writer;
};
std::optional<KdeTools> find_kde_tools();

// A Plasma session where the tools exist: the program sets Plasma's proxy there.
bool can_set_plasma_proxy();

// Every key of kde_keys() as it is now (absent keys included); nothing when a read fails.
std::optional<KdeSnapshot> read_kde_settings(const KdeTools& tools);

// Runs the writes in order and reads them back, then asks running programs to reload. Nothing
// when every value reads back as written; otherwise (logged) why not: a kwriteconfig that could
// not be started, overran its time or failed (the writes after it are not tried), a value that
// did not take, or settings the administrator has locked.
std::optional<std::string> write_kde_settings(const KdeTools& tools,
                                              const std::vector<KdeWrite>& writes);

// What to keep as the user's Plasma settings before ours go in: the settings now, unless they
// already point at us or cannot be read (then `earlier`, the copy saved before, completed with
// the keys an earlier version did not keep). Nothing to do off Plasma or without the tools:
// `earlier` as it is.
std::optional<KdeSnapshot> kde_settings_to_save(const std::optional<KdeSnapshot>& earlier);

// Points Plasma at `ports` where the program can set its proxy; `user` is the saved copy. Nothing
// when done (or not Plasma's to set); otherwise why Plasma is not pointing at us, in words for
// the user. Plasma is left alone when its settings could not be put back afterwards as they are
// (unreadable, locked, a value marked for expansion, not UTF-8 or too long for kwriteconfig).
std::optional<std::string> set_plasma_proxy(ProxyPorts ports,
                                            const std::optional<KdeSnapshot>& user);

// What the page says when Plasma's proxy could not be set: `why`, and how to set it by hand.
std::string plasma_by_hand(ProxyPorts ports, const std::string& why);

// Puts Plasma's saved settings back (restore_plan's rule); Failed unless each value reads back.
// Without a saved copy, only on a Plasma session: a manual type still pointing at us is switched
// off.
PutBack kde_put_back(const std::optional<KdeSnapshot>& saved);

}  // namespace kvq::system_proxy
