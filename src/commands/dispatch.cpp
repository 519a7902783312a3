/*
 * Turns a command name and its JSON arguments into a handler call and an answer to the responder.
 * dispatch looks the name up in the command table, then runs the command on the calling thread or
 * hands the same run to the shared task runtime. run decodes the arguments first and calls the
 * handler only when every declared one fits. An unknown name, a bad argument, a handler's
 * std::exception and a task that cannot start are all answered as failures.
 */
#include "commands/command.hpp"

#include <exception>
#include <limits>

#include "plumbing/logger.hpp"
#include "plumbing/task_runtime.hpp"

namespace kvq::commands {
namespace {

// Words the value found for a mismatch text. Booleans, numbers and strings show their value, as in
// integer `7`; a list or an object gives only its kind, which keeps the text short.
std::string type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean `" + compact(value) + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + compact(value) + "`";
        case Json::value_t::number_float:
            return "floating point `" + compact(value) + "`";
        case Json::value_t::string:
            return "string " + compact(value);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// Returns an empty text when `value` fits `type`, else the mismatch description.
std::string convert(const Json& value, ArgType type, ArgValue& out) {
    switch (type) {
        case ArgType::String:
            if (value.is_string()) {
                out = value.get<std::string>();
                return {};
            }
            return "invalid type: " + type_name(value) + ", expected a string";
        case ArgType::Int32: {
            if (!value.is_number_integer()) {
                return "invalid type: " + type_name(value) + ", expected i32";
            }
            using Limits = std::numeric_limits<std::int32_t>;
            // is_number_integer is true for both the signed and the unsigned form, so each is
            // compared in its own type. 2147483647 passes, while 2147483648 is refused; a bare
            // cast would turn it into -2147483648.
            const bool fits = value.is_number_unsigned()
                                  ? value.get<std::uint64_t>() <= std::uint64_t(Limits::max())
                                  : value.get<std::int64_t>() >= Limits::min() &&
                                        value.get<std::int64_t>() <= Limits::max();
            if (!fits)
                return "invalid value: " + type_name(value) + ", expected i32";
            out = static_cast<std::int32_t>(value.get<std::int64_t>());
            return {};
        }
        case ArgType::Int64:
            if (!value.is_number_integer())
                return "invalid type: " + type_name(value) + ", expected i64";
            // Only the unsigned form can be too large: 9223372036854775808 is refused here, while
            // -1 is held signed and passes.
            if (value.is_number_unsigned() &&
                value.get<std::uint64_t>() >
                    std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
                return "invalid value: " + type_name(value) + ", expected i64";
            }
            out = value.get<std::int64_t>();
            return {};
        case ArgType::Index:
            // A number set from C++ code may be held signed even when it is not negative, so 0 and
            // up is taken in either form. -1 gets the "invalid value" text below, and 1.5 the
            // "invalid type" one.
            if (value.is_number_integer() &&
                (value.is_number_unsigned() || value.get<std::int64_t>() >= 0)) {
                out = value.get<std::uint64_t>();
                return {};
            }
            if (value.is_number_integer()) {
                return "invalid value: " + type_name(value) + ", expected u64";
            }
            return "invalid type: " + type_name(value) + ", expected u64";
    }
    return "unknown argument type";
}

// The pointer goes on into a task that may run after dispatch has returned, so command_table()
// must refer to a table that stays in place.
const Command* find(std::string_view name) {
    for (const Command& command : command_table()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

// A handler that throws (a file system call on a name from outside, a configuration that cannot
// be locked) fails its one call: the program goes on.
Outcome run_guarded(AppContext& context, const Command& command, const Args& args) {
    try {
        return command.run(context, args);
    } catch (const std::exception& error) {
        log::error(std::string("ERROR: ") + command.name + " failed: " + error.what());
        return failure(std::string(error.what()));
    }
}

void run(AppContext& context, const Command& command, const Json& args, const Responder& respond) {
    Args decoded;
    Json error;
    if (!decode_args(command, args, decoded, error)) {
        respond(failure(std::move(error)));
        return;
    }
    respond(run_guarded(context, command, decoded));
}

}  // namespace

// Decodes in the order the command declares, so out[i] belongs to command.args[i], and stops at
// the first argument that is missing or does not fit. Undeclared keys are ignored, and a command
// without arguments takes any JSON, null included. After a false answer `out` may hold the earlier
// arguments and is not to be used.
bool decode_args(const Command& command, const Json& object, Args& out, Json& error) {
    out.clear();
    for (const ArgSpec& arg : command.args) {
        const std::string prefix =
            std::string("invalid args `") + arg.name + "` for command `" + command.name + "`: ";
        if (!object.is_object() || !object.contains(arg.name)) {
            error = prefix + "command " + command.name + " missing required key " + arg.name;
            return false;
        }
        ArgValue value;
        std::string mismatch = convert(object.at(arg.name), arg.type, value);
        if (!mismatch.empty()) {
            error = prefix + mismatch;
            return false;
        }
        out.push_back(std::move(value));
    }
    return true;
}

// The task gets its own copies of the arguments and the responder, as the caller's may be gone
// when it runs. The context is held by reference and must outlive the task.
void dispatch(AppContext& context, std::string_view name, const Json& args, Responder respond) {
    const Command* command = find(name);
    if (!command) {
        respond(failure("command " + std::string(name) + " not found"));
    } else if (command->kind == Kind::Immediate) {
        // The handler finishes before dispatch returns, so a slow one would hold up the calling
        // thread.
        run(context, *command, args, respond);
    } else if (!TaskRuntime::shared().spawn(
                   [&context, command, args, respond] { run(context, *command, args, respond); })) {
        // The task will not run and so cannot respond; without an answer from here the caller
        // would wait on.
        log::error(std::string("ERROR: Failed to start task ") + command->name);
        respond(failure("Failed to start task"));
    }
}

}  // namespace kvq::commands
