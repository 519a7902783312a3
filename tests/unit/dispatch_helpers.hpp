// Calls a command through the command table on the current context and waits for its answer,
// as the UI would.
#pragma once

#include <future>
#include <string>

#include "commands/command.hpp"
#include "temp_app.hpp"

namespace kvq::testing {

inline kvq::commands::Outcome invoke(const std::string& name,
                                     const kvq::Json& args = kvq::Json::object()) {
    auto promise = std::make_shared<std::promise<kvq::commands::Outcome>>();
    auto answer = promise->get_future();
    kvq::commands::dispatch(*current_context(), name, args,
                            [promise](kvq::commands::Outcome o) { promise->set_value(o); });
    return answer.get();
}

}  // namespace kvq::testing
