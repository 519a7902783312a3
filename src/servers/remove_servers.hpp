// Wipes the imported servers: the servers folder and config.json.
#pragma once

#include <filesystem>

#include "plumbing/guarded.hpp"

namespace kvq::servers {

// Deletes the servers folder, then config.json, of `data_dir`, each under its lock; failures
// ignored.
void remove_servers(Guarded<std::filesystem::path>& data_dir);

// Deletes the servers folder of `data_dir` under its lock; failures ignored. Does nothing while
// the data folder is empty (before start-up, the relative "servers" would name a folder of the
// working directory).
void remove_servers_folder(Guarded<std::filesystem::path>& data_dir);

}  // namespace kvq::servers
