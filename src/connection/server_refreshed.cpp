// The connection's side of a subscription refreshed in the background: the serving core is
// restarted on its server's new file, or ended when the server left the list.
#include "connection/connection.hpp"
#include "connection/messages.hpp"
#include "cores/core_kind.hpp"
#include "plumbing/logger.hpp"

namespace kvq::connection {

void Connection::server_refreshed(const std::string& server, bool listed, bool file_changed) {
    std::lock_guard owner(owner_);
    const State now = snapshot();
    if (!now.serving() || now.mode != CoreMode::Xray || now.server != server)
        return;  // connected elsewhere meanwhile, or not at all: nothing of ours to follow
    if (listed && !file_changed)
        return;
    {
        std::lock_guard lock(xray_.mutex);
        xray_.value.stop();
    }
    if (listed) {
        log::info("Restarting the connection on the refreshed server file");
        if (start_locked(server, StartBy::Program) || snapshot().phase == Phase::Blocked)
            return;  // same ports: the desktop's proxy still points at the new core
        // The failed start has put the user's proxy back.
    } else {
        (void)proxy_.unset();
    }
    State ended;
    ended.phase = Phase::Lost;
    ended.loss = listed ? messages::LossKind::CoreStopped : messages::LossKind::ServerLeft;
    ended.problem = listed ? snapshot().problem.value_or(messages::connection_lost(
                                 cores::core_kind(CoreMode::Xray).program))
                           : messages::server_left_subscription();
    log::info(listed ? "The refreshed server did not start again"
                     : "The connected server left the subscription");
    change(ended, Change::Loss);
}

}  // namespace kvq::connection
