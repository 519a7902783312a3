// Wipes the imported servers: the servers folder and config.json.
#pragma once

namespace kvq::utils {

// Deletes the servers folder, then config.json, each under the APP_DIR lock; failures ignored.
void remove_servers();

// Deletes the servers folder under the APP_DIR lock; failures ignored. Does nothing before
// start-up has set the data folder (the relative "servers" would name a folder of the cwd).
void remove_servers_folder();

}  // namespace kvq::utils
