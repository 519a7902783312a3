/*
 * Prepares clash.yaml from the fetched answer and runs mihomo through core_. start() chains
 * prepare_config and start_file, and a problem in the first ends the start before core_ is asked
 * for anything. No lock is taken here: Connection calls start and stop with clash_.mutex held.
 */
#include "connection/clash.hpp"

#include "connection/messages.hpp"
#include "cores/core_kind.hpp"
#include "import/clash_config.hpp"
#include "plumbing/atomic_file.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"

namespace kvq {

StartOutcome Clash::start() {
    if (StartOutcome prepared = prepare_config(); !prepared)
        return prepared;
    return start_file(config_file_, {}, std::nullopt);
}

StartOutcome Clash::prepare_config() {
    log::info(log_texts::connection::kAddClashConfig);
    std::optional<std::string> answer = clash::fetch_answer();
    // Without an answer, neither the stored auto support nor clash.yaml is touched.
    if (!answer)
        return fail(connection::messages::service_unreachable());
    const bool auto_support = clash::has_auto_support(*answer);
    clash::store_auto_support(auto_support);
    if (auto_support) {
        // clash.yaml holds the servers' credentials: written private (0600) and whole.
        if (const Result<void> written =
                replace_file(config_file_, clash::clash_yaml_text(*answer));
            !written) {
            log::error(log_texts::connection::kClashFileNotCreated + written.problem().log);
            // The empty sentence makes Connection report no problem text; the cause is only in the
            // log.
            return fail(std::string());
        }
    }
    // Also reached without auto support: start() then runs mihomo on the clash.yaml already there.
    return {};
}

StartOutcome Clash::start_file(const std::filesystem::path& config,
                               const std::vector<int>& extra_ports,
                               const std::optional<std::filesystem::path>& cgroup) {
    log::info(log_texts::connection::kRunClash);
    // A copy, so that one start's extra ports do not stay in ports_ for the next.
    std::vector<int> ports = ports_;
    ports.insert(ports.end(), extra_ports.begin(), extra_ports.end());
    const cores::CoreKind& kind = cores::core_kind(CoreMode::Clash);
    return core_.start(kind.program, kind.run_args(config.string()), ports, cgroup);
}

void Clash::stop() {
    log::info(log_texts::connection::kStopClash);
    core_.stop();
}

}  // namespace kvq
