// The failover's switch, carried out by the owner like any other change of the connection.
#include "config/config.hpp"
#include "config/stored_choice.hpp"
#include "connection/connection.hpp"
#include "plumbing/logger.hpp"

namespace kvq::connection {

bool Connection::switch_server(const std::string& from, const std::string& to) {
    std::lock_guard owner(owner_);
    const State now = snapshot();
    if (closing_ || !now.serving() || now.mode != CoreMode::Xray || now.server != from ||
        stored_choice::mode(*Config::read_shared()) != CoreMode::Xray)
        return false;
    log::info("Switching to " + to + ": " + from + " stopped answering");
    announce_start(to);
    // start_locked stops the old core and starts the new one on the same ports, the desktop's
    // proxy and the helper's table left in place (the kill switch blocks in between), and puts
    // them back only when nothing serves after all: no unset and set in between.
    if (!start_locked(to, StartBy::Program))
        return false;
    stored_choice::set_selected_server(to);  // the tray's Connect and connect at start use it
    State switched = snapshot();
    switched.switched = std::pair(from, to);
    change(switched);
    return true;
}

}  // namespace kvq::connection
