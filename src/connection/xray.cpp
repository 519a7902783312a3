#include "connection/xray.hpp"

#include "connection/messages.hpp"
#include "cores/core_kind.hpp"
#include "plumbing/json.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"

namespace kvq {

namespace {

// The name becomes a file name inside the servers folder; it must not lead anywhere else.
bool is_plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

}  // namespace

Result<std::filesystem::path> Xray::server_file(const std::string& name) const {
    if (!is_plain_file_name(name)) {
        log::error("ERROR: Refusing to run xray on a server name that is not a plain file name: " +
                   kvq::quoted(name));
        return fail(std::string());
    }
    std::filesystem::path config = servers_dir_ / (name + ".json");
    log::info(log_texts::connection::kRunXray + name);
    std::error_code not_there;  // a name too long for a file has no file either
    if (!std::filesystem::exists(config, not_there)) {
        // The core would only exit at once; say which server is missing instead.
        log::error("ERROR: There is no server file for it");
        return fail(connection::messages::server_file_missing());
    }
    return config;
}

StartOutcome Xray::start(const std::string& name) {
    const auto config = server_file(name);
    if (!config)
        return config.problem();
    return start_file(*config, {}, std::nullopt);
}

StartOutcome Xray::start_file(const std::filesystem::path& config,
                              const std::vector<int>& extra_ports,
                              const std::optional<std::filesystem::path>& cgroup) {
    std::vector<int> ports = ports_;
    ports.insert(ports.end(), extra_ports.begin(), extra_ports.end());
    const cores::CoreKind& kind = cores::core_kind(CoreMode::Xray);
    return core_.start(kind.program, kind.run_args(config.string()), ports, cgroup);
}

void Xray::stop() {
    log::info(log_texts::connection::kStoppingXray);
    core_.stop();
}

}  // namespace kvq
