#include "commands/servers.hpp"

#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "real_delay/real_delay_test.hpp"
#include "servers/server_list.hpp"
#include "service_endpoints.hpp"

namespace kvq::commands {

Json get_servers() {
    log::info(log_texts::commands::kGettingServers);
    Json list = servers::server_list();
    real_delay::LastDelays::shared().annotate(list);
    return list;
}

Json test_servers(AppContext& context, std::int32_t timeout) {
    log::info(log_texts::commands::kTestingServers);
    Json list = servers::tested_server_list(timeout, context.connection.system_wide_cgroup());
    real_delay::LastDelays::shared().annotate(list);
    return list;
}

Result<Json> test_real_delays(AppContext& context) {
    const std::filesystem::path data_dir = context.data_dir();
    return real_delay::test_real_delays({.servers_dir = data_dir / "servers",
                                         .running_file = data_dir / "real-delay" / "xray.json",
                                         .cores_dir = cores_dir(data_dir),
                                         .cgroup = context.connection.system_wide_cgroup(),
                                         .check_address = service::kTunnelCheckAddress},
                                        context.events);
}

}  // namespace kvq::commands
