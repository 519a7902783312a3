/*
 * Derives the connection's paths from the one data folder and passes it the context's event
 * channel, a member declared, and therefore constructed, before the connection.
 */
#include "app/context.hpp"

namespace kvq {

AppContext::AppContext(const std::filesystem::path& data_dir)
    : app_dir{{}, data_dir},
      connection({.servers_dir = data_dir / "servers",
                  .clash_yaml = data_dir / "clash.yaml",
                  .saved_proxy_file = data_dir / "saved-proxy.json",
                  .cores_dir = cores_dir(data_dir),
                  .system_wide_dir = data_dir / "system-wide"},
                 events),
      data_dir_(data_dir) {}

}  // namespace kvq
