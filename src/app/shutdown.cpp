#include "app/shutdown.hpp"

#include <mutex>

#include "connection/clash.hpp"
#include "system_proxy/system_proxy.hpp"
#include "connection/xray.hpp"

namespace kvq {

void run_exit_routine() {
    system_proxy::unset_proxy();
    {
        std::lock_guard lock(XRAY.mutex);
        XRAY.value.stop();
    }
    // A mihomo started in Clash mode must not outlive the program either; one lock at a time.
    std::lock_guard lock(CLASH.mutex);
    if (CLASH.value.core().recorded())
        CLASH.value.stop();
}

}  // namespace kvq
