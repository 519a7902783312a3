// Settings only a test build takes from its environment (built with KVQ_WEBDRIVER); the shipped
// program has no settings beyond config.json.
#pragma once

#include "connection/connection.hpp"

namespace kvq::desktop {

// KVQ_CHECK_PERIOD_SECONDS: seconds between end-to-end checks, so tests need not wait long.
void set_test_check_period(connection::Connection& connection);
// KVQ_ANSWER_LIMIT_SECONDS: how long turning the system-wide mode on waits for permission.
void set_test_answer_limit(connection::Connection& connection);

}  // namespace kvq::desktop
