#include "commands/servers.hpp"

#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "servers/server_list.hpp"

namespace kvq::commands {

Json get_servers() {
    log::info(log_texts::commands::kGettingServers);
    return servers::server_list();
}

Json test_servers(AppContext& context, std::int32_t timeout) {
    log::info(log_texts::commands::kTestingServers);
    return servers::tested_server_list(timeout, context.connection.system_wide_cgroup());
}

}  // namespace kvq::commands
