#include "connection/xray.hpp"

#include "connection/messages.hpp"
#include "core/json.hpp"
#include "core/logger.hpp"

namespace kvq {

namespace {

// The name becomes a file name inside the servers folder; it must not lead anywhere else.
bool is_plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

}  // namespace

StartOutcome Xray::run(const std::string& name) {
    if (!is_plain_file_name(name)) {
        log::error("ERROR: Refusing to run xray on a server name that is not a plain file name: " +
                   kvq::quoted(name));
        return {false, {}};
    }
    const std::filesystem::path config = path_ / (name + ".json");
    log::info("Run Xray: " + name);
    std::error_code not_there;  // a name too long for a file has no file either
    if (!std::filesystem::exists(config, not_there)) {
        // The core would only exit at once; say which server is missing instead.
        log::error("ERROR: There is no server file for it");
        return {false, connection::messages::server_file_missing()};
    }
    return core_.start("xray", {"run", "-c", config.string()}, ports_);
}

void Xray::stop() {
    log::info("Stopping xray");
    core_.stop();
}

}  // namespace kvq
