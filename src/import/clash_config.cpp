/*
 * Fetches the subscription's answer for Clash, notes whether it offers load balancing, and builds
 * the text of clash.yaml from it. check_auto_support chains fetching, testing and storing;
 * clash_yaml_text works on an answer the caller already has.
 */
#include "import/clash_config.hpp"

#include "config/config.hpp"
#include "cores/proxy_ports.hpp"
#include "plumbing/http_client.hpp"
#include "plumbing/json.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/text.hpp"

namespace kvq::clash {
namespace {

// A missing or non-text `sub` becomes an empty address, so it takes the same failure path as a
// fetch that went wrong.
std::string subscription_address() {
    const Json sub = member(*Config::read_shared(), "sub");
    return sub.is_string() ? sub.get<std::string>() : "";  // otherwise fails like an empty one
}

}  // namespace

std::optional<std::string> fetch_answer() {
    http::Request request;
    request.url = subscription_address();
    request.user_agent = "Clash";
    const Result<http::Response> response = http::get(request);
    if (!response) {
        log::error(log_texts::import::kSubNotFetched + response.problem().log);
        return std::nullopt;
    }
    return to_utf8_lossy(response->body);
}

bool has_auto_support(std::string_view answer) {
    return answer.find("load-balance") != std::string_view::npos;
}

void store_auto_support(bool supported) {
    // A side note of a start or a check: one that cannot be stored (logged) must not fail them.
    try {
        // Only the lock error is swallowed; any other exception from the update still reaches the
        // caller.
        Config::update([supported](Json& document) { document["auto_support"] = supported; });
    } catch (const ConfigLockError&) {
    }
}

std::string clash_yaml_text(std::string_view answer) {
    // Matches these exact spellings; a rule written with other spacing stays in.
    const std::string adapted =
        replace_all(replace_all(answer, "- GEOIP, CN, DIRECT", ""), "- GEOIP, RU, DIRECT", "");
    std::string text = "mixed-port: " + std::to_string(kMixedPort) + "\nmode: rule\n\n";
    text += trim_white_space(adapted);
    return text;
}

bool check_auto_support() {
    std::optional<std::string> answer = fetch_answer();
    // Returns before storing, so a failed fetch does not overwrite an earlier result with false.
    if (!answer)
        return false;
    const bool supported = has_auto_support(*answer);
    store_auto_support(supported);
    return supported;
}

}  // namespace kvq::clash
