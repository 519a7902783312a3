/*
 * Builds the two log lines whose value sits inside fixed words, which a constant prefix could not
 * express.
 */
#include "plumbing/log_texts.hpp"

namespace kvq::log_texts {

std::string import::got_servers(std::size_t count) {
    return "Got " + std::to_string(count) + " servers";
}

std::string connection::spawn_failed(std::string_view program, std::string_view error) {
    std::string line = "ERROR: Could not spawn ";
    line.append(program).append(" binary: ").append(error);
    return line;
}

}  // namespace kvq::log_texts
