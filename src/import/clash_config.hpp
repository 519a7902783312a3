// The subscription's Clash-format answer: fetching it, recording whether it offers load balancing
// (auto support), and turning it into the text of clash.yaml.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvq::clash {

// GET of the configuration's `sub` with the user agent "Clash" (10 s, 10 MiB). Failures are logged
// ("ERROR: Could not get the sub: ...") and give nothing.
std::optional<std::string> fetch_answer();

// The answer offers a load-balance group (plain substring test, comments included).
bool has_auto_support(std::string_view answer);

// Stores `auto_support` in config.json.
void store_auto_support(bool supported);

// Whether the subscription's Clash answer offers load balancing; stores the result as
// `auto_support`. False, with config.json untouched, when the answer cannot be fetched.
bool check_auto_support();

// clash.yaml: the mixed port and rule mode header, then the answer without the two GEOIP rules
// that send Chinese and Russian addresses past the proxy, trimmed.
std::string clash_yaml_text(std::string_view answer);

}  // namespace kvq::clash
