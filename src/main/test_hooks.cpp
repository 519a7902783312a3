/*
 * Lets environment variables replace four durations when KVQ_WEBDRIVER is defined. All go through
 * test_seconds: without a usable value, the connection setters change nothing and the other two
 * functions return the duration they were given.
 */
#include "main/test_hooks.hpp"

#include <cstdlib>
#include <optional>
#include <string>

namespace kvq::desktop {
namespace {

// A positive number of seconds from the environment variable `name`, in a test build only.
std::optional<std::chrono::milliseconds> test_seconds(const char* name) {
#ifdef KVQ_WEBDRIVER
    if (const char* text = std::getenv(name)) {
        // atof yields 0 for text that is no number, so such text counts as unset, like zero or a
        // negative number. "1.5" becomes 1500 ms.
        const double seconds = std::atof(text);
        if (seconds > 0)
            return std::chrono::milliseconds(long(seconds * 1000));
    }
#else
    (void)name;
#endif
    return std::nullopt;
}

}  // namespace

void set_test_check_period(connection::Connection& connection) {
    if (const auto period = test_seconds("KVQ_CHECK_PERIOD_SECONDS"))
        connection.set_check_period(*period);
}

void set_test_answer_limit(connection::Connection& connection) {
    if (const auto limit = test_seconds("KVQ_ANSWER_LIMIT_SECONDS"))
        connection.set_answer_limit(*limit);
}

std::chrono::milliseconds test_update_check_period(std::chrono::milliseconds period) {
    return test_seconds("KVQ_UPDATE_CHECK_PERIOD_SECONDS").value_or(period);
}

std::chrono::milliseconds test_failover_hold(std::chrono::milliseconds hold) {
    return test_seconds("KVQ_FAILOVER_HOLD_SECONDS").value_or(hold);
}

}  // namespace kvq::desktop
