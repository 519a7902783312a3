// Whether this desktop counts as supported for setting the system proxy automatically, decided
// from the distribution (lsb_release), the XDG_CURRENT_DESKTOP variable and, on Plasma, whether
// its configuration tools are there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvq::system_proxy {

// "Debian", "Ubuntu", ...; "Unknown" when lsb_release cannot tell.
std::string get_distribution();
// The release as a whole number; 0 when there is none (testing systems say "n/a").
std::int32_t get_debian_version();
// The release as a decimal number, 22.04 for example; 0 when there is none.
float get_ubuntu_version();
// XDG_CURRENT_DESKTOP, or "Unknown" when unset or not UTF-8.
std::string get_desktop_name();

// Whether the desktop's programs take their proxy from GNOME's settings: GLib's resolver reads
// them only where XDG_CURRENT_DESKTOP names GNOME; on Cinnamon, XFCE, Unity, LXQt, MATE or
// Plasma its programs go direct. Without the variable there is no desktop to go by: true.
bool desktop_reads_gnome_proxy();

// Debian after 11 or Ubuntu from 22.04 on a desktop that reads GNOME's settings, a GNOME desktop,
// or a Plasma session whose proxy we can set (its configuration tools exist); at most two
// lsb_release runs.
bool detect_support();
// detect_support's answer, worked out once per run (it blocks: never call it on the window's
// thread before it is known).
bool is_supported();

// How lsb_release's standard output is read (output already known to be UTF-8).
std::string distribution_from(std::string_view output);
std::int32_t debian_release_from(std::string_view output);
float ubuntu_release_from(std::string_view output);

}  // namespace kvq::system_proxy
