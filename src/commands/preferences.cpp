/*
 * Reads and changes single keys of the shared configuration document. Getters take a fresh
 * snapshot on each call, and setters go through Config::update with a small edit. The tunnel and
 * permission commands touch no configuration and give fixed answers.
 */
#include "commands/preferences.hpp"

#include "config/config.hpp"
#include "core/logger.hpp"

namespace kvq::commands {
namespace {

void set_clash(bool on) {
    log::info(on ? "ENABLE CLASH" : "DISABLE CLASH");
    Config::update([on](Json& document) { document["is_clash"] = on; });
    log::info("Write config");
}

}  // namespace

bool is_clash() {
    return member(*Config::read_shared(), "is_clash") == Json(true);
}
void enable_clash() {
    set_clash(true);
}
void disable_clash() {
    set_clash(false);
}

bool is_tun() {
    return false;
}
void enable_tun() {
    log::info("ENABLE TUN");
}
void disable_tun() {
    log::info("DISABLE TUN");
}
bool check_permissions() {
    return true;
}

bool get_new() {
    log::info("Getting new");
    bool was_new = false;
    // Reading and clearing happen in the same update, so the first call that finds true consumes
    // it and the next gets false. A missing flag also answers false and is written as false.
    Config::update([&was_new](Json& document) {
        was_new = member(document, "new") == Json(true);
        document["new"] = false;
    });
    log::info(was_new ? "true" : "false");
    return was_new;
}

std::optional<std::string> get_sub() {
    const Json sub = member(*Config::read_shared(), "sub");
    const std::string text = compact(sub);
    // The length is measured on the compact form, not on the string returned. A long number or
    // object is refused because it is not a string.
    if (sub.is_string() && text.size() >= 6)
        return sub.get<std::string>();
    log::error("Tried to get an invalid sub: " + text);
    return std::nullopt;
}

std::string get_selected_server() {
    log::info("Getting selected server");
    return unquoted_text(member(*Config::read_shared(), "selected_server"));
}

void set_selected_server(const std::string& server) {
    log::info("Setting selected server");
    Config::update([&server](Json& document) { document["selected_server"] = server; });
}

}  // namespace kvq::commands
