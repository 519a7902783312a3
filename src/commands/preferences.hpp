// Preference and selection commands: Clash-mode flag, first-run flag, subscription address,
// selected server, and the fixed-answer tunnel/permission commands.
#pragma once

#include <optional>
#include <string>

#include "plumbing/json.hpp"

namespace kvq::commands {

bool is_clash();
void enable_clash();
void disable_clash();
bool is_tun();
void enable_tun();
void disable_tun();
bool check_permissions();
bool get_new();
// The subscription address, or nothing when none is set (the command answers the error false).
std::optional<std::string> get_sub();
std::string get_selected_server();
void set_selected_server(const std::string& server);

}  // namespace kvq::commands
