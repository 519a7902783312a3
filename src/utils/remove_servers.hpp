// Wipes the imported servers: the servers folder and config.json.
#pragma once

namespace kvq::utils {

// Deletes the servers folder, then config.json, each under the APP_DIR lock; failures ignored.
void remove_servers();

}  // namespace kvq::utils
