#include "app/shutdown.hpp"

#include <mutex>

#include "clash/clash.hpp"
#include "utils/system_proxy.hpp"
#include "xray/xray.hpp"

namespace kvq {

void run_exit_routine() {
    utils::unset_proxy();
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
