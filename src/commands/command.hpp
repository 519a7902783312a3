// What a command is: its name, kind, typed arguments and handler; and how calls are dispatched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/context.hpp"
#include "plumbing/json.hpp"

namespace kvq::commands {

// An answer (ok) or an error value (!ok); either is any JSON value.
struct Outcome {
    bool ok = true;
    Json value;
};
inline Outcome answer(Json value) {
    return {true, std::move(value)};
}
inline Outcome failure(Json value) {
    return {false, std::move(value)};
}

using Responder = std::function<void(Outcome)>;

enum class Kind { Immediate, Task };
enum class ArgType { String, Int32, Int64, Index };

struct ArgSpec {
    const char* name;
    ArgType type;
};

using ArgValue = std::variant<std::string, std::int32_t, std::int64_t, std::uint64_t>;
using Args = std::vector<ArgValue>;

struct Command {
    const char* name;
    Kind kind;
    std::vector<ArgSpec> args;
    std::function<Outcome(AppContext&, const Args&)> run;
};

// Decodes `object`'s members in the order of `command.args`; on the first error returns false
// and sets `error` to the error value the caller answers.
bool decode_args(const Command& command, const Json& object, Args& out, Json& error);

// Every command the UI can call, in one place (command_table.cpp).
const std::vector<Command>& command_table();

// Finds the command and runs it on `context`: immediate ones on the calling thread before
// returning, task ones on the shared task runtime (`context` must outlive them). `respond` is
// called exactly once.
void dispatch(AppContext& context, std::string_view name, const Json& args, Responder respond);

}  // namespace kvq::commands
