// The desktop's proxy, pointed at the core and put back, through the owner like every other
// change of the connection; and the proxy a run that died left behind, put back at start-up.
#include "connection/connection.hpp"

#include <memory>

#include "plumbing/jobs.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"

namespace kvq::connection {

Result<void> Connection::set_proxy() {
    log::info(log_texts::connection::kSettingSystemProxy);
    wait_for_stale_proxy_check();
    std::lock_guard owner(owner_);
    if (snapshot().phase == Phase::Lost) {
        log::error("ERROR: Not setting the system proxy: the proxy core has stopped");
        return {};
    }
    return proxy_.set(stored_mode());
}

Result<void> Connection::unset_proxy() {
    wait_for_stale_proxy_check();
    std::lock_guard owner(owner_);
    return proxy_.unset();
}

void Connection::restore_stale_proxy_in_background() {
    auto done = std::make_shared<std::promise<void>>();
    stale_proxy_check_ = done->get_future().share();
    // Held by the job alone: should it fail or not start, the broken promise ends the wait too.
    start_job("Putting back a proxy left by a run that died", [this, done = std::move(done)] {
        std::lock_guard owner(owner_);
        proxy_.restore_stale();
        done->set_value();
    });
}

void Connection::wait_for_stale_proxy_check() const {
    if (stale_proxy_check_.valid())
        stale_proxy_check_.wait();
}

}  // namespace kvq::connection
