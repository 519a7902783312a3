#include "main/test_hooks.hpp"

#include <cstdlib>
#include <optional>
#include <string>

namespace kvq::desktop {
namespace {

// The environment's positive number of seconds `name`; nothing in the shipped program.
std::optional<std::chrono::milliseconds> seconds_from(const char* name) {
#ifdef KVQ_WEBDRIVER
    if (const char* text = std::getenv(name)) {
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
    if (const auto period = seconds_from("KVQ_CHECK_PERIOD_SECONDS"))
        connection.set_check_period(*period);
}

std::chrono::milliseconds test_update_check_period(std::chrono::milliseconds period) {
    return seconds_from("KVQ_UPDATE_CHECK_PERIOD_SECONDS").value_or(period);
}

}  // namespace kvq::desktop
