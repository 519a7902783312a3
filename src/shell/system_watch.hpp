// Watches the system for moments when network connections may have broken or come back: the
// network configuration changed (GIO's network monitor), or the machine resumed from suspend
// (logind's PrepareForSleep(false) on the system bus). Each calls its callback on the
// event-loop thread. Without a system bus only the network is watched.
#pragma once

#include <functional>
#include <memory>

namespace shell {

class SystemWatch {
  public:
    static std::unique_ptr<SystemWatch> start(std::function<void()> on_network_changed,
                                              std::function<void()> on_resumed);
    ~SystemWatch();
    SystemWatch(const SystemWatch&) = delete;
    SystemWatch& operator=(const SystemWatch&) = delete;

    struct Impl;

  private:
    explicit SystemWatch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell
