/*
 * Lets a KVQ_WEBDRIVER build set the connection's check period from the environment; in other
 * builds it does nothing.
 */
#include "main/test_hooks.hpp"

#include <cstdlib>
#include <string>

namespace kvq::desktop {

void set_test_check_period(connection::Connection& connection) {
#ifdef KVQ_WEBDRIVER
    if (const char* text = std::getenv("KVQ_CHECK_PERIOD_SECONDS")) {
        const double seconds = std::atof(text);
        // Text that is no number gives 0 and changes nothing; 0.5 becomes 500 ms.
        if (seconds > 0)
            connection.set_check_period(std::chrono::milliseconds(long(seconds * 1000)));
    }
#else
    (void)connection;
#endif
}

}  // namespace kvq::desktop
