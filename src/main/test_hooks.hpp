// Settings only a test build takes from its environment (built with KVQ_WEBDRIVER); the shipped
// program has no settings beyond config.json.
#pragma once

#include <chrono>

#include "connection/connection.hpp"

namespace kvq::desktop {

// KVQ_CHECK_PERIOD_SECONDS: seconds between end-to-end checks, so tests need not wait long.
void set_test_check_period(connection::Connection& connection);
// KVQ_ANSWER_LIMIT_SECONDS: how long turning the system-wide mode on waits for permission.
void set_test_answer_limit(connection::Connection& connection);

// KVQ_UPDATE_CHECK_PERIOD_SECONDS: seconds between the update checks made by themselves, else
// `period`.
std::chrono::milliseconds test_update_check_period(std::chrono::milliseconds period);

// The failover's hold between two switches; a test build may shorten it.
std::chrono::milliseconds test_failover_hold(std::chrono::milliseconds hold);

}  // namespace kvq::desktop
