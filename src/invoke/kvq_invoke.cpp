// Headless runner: runs start-up, then reads one command call per line of standard input,
// {"cmd": NAME, "args": {...}, "async": bool}, dispatches it through the command table and prints
// {"ok": ANSWER} or {"err": ERROR} per call. Synchronous calls are answered before the next line
// is read; asynchronous ones print as they finish, tagged with "id" (the input line number).
// With the argument --events, the events meant for the page print too, as {"event": NAME,
// "payload": ...} lines.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/setup.hpp"
#include "commands/command.hpp"
#include "failover/failover.hpp"
#include "main/test_hooks.hpp"
#include "plumbing/json.hpp"
#include "plumbing/task_runtime.hpp"

namespace {

std::mutex output_mutex;

void print(const kvq::Json& line) {
    std::lock_guard lock(output_mutex);
    std::string text = kvq::compact(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

kvq::Json result_line(const kvq::commands::Outcome& outcome) {
    kvq::Json line = kvq::Json::object();
    line[outcome.ok ? "ok" : "err"] = outcome.value;
    return line;
}

struct Call {
    std::string name;
    kvq::Json args = kvq::Json::object();
    bool async = false;
};

// Anything but {"cmd": string, "args"?: any, "async"?: boolean} is refused with a reason.
bool parse_call(const std::string& text, Call& call, std::string& error) {
    const kvq::Result<kvq::Json> parsed = kvq::parse_json(text);
    if (!parsed) {
        error = parsed.problem().log;
        return false;
    }
    const kvq::Json& input = *parsed;
    const kvq::Json name = kvq::member(input, "cmd");
    const kvq::Json async = kvq::member(input, "async");
    if (!name.is_string() || !(async.is_null() || async.is_boolean())) {
        error = "kvq-invoke: expected {\"cmd\": NAME, \"args\": {...}, \"async\": BOOL}";
        return false;
    }
    call.name = name.get<std::string>();
    if (input.contains("args"))
        call.args = input["args"];
    call.async = async == true;
    return true;
}

void run_sync(kvq::AppContext& context, const Call& call) {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    kvq::commands::dispatch(context, call.name, call.args, [&](kvq::commands::Outcome outcome) {
        print(result_line(outcome));
        std::lock_guard lock(mutex);
        answered = true;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return answered; });
}

void run_async(kvq::AppContext& context, const Call& call, long id) {
    kvq::commands::dispatch(context, call.name, call.args, [id](kvq::commands::Outcome outcome) {
        kvq::Json line = result_line(outcome);
        line["id"] = id;
        print(line);
    });
}

}  // namespace

int main(int argc, char** argv) {
    const auto context = kvq::setup_or_exit();
    if (argc > 1 && std::string(argv[1]) == "--events") {
        context->events.set_sink([](const std::string& name, const kvq::Json& payload) {
            print({{"event", name}, {"payload", payload}});
        });
    }
    kvq::desktop::set_test_answer_limit(context->connection);
    kvq::desktop::set_test_check_period(context->connection);
    // The connection's owner behaves as in the desktop program: a core that exits, or stops
    // holding its ports, is lost (proxy put back) and is not reported serving; one that stops
    // answering is replaced by another server.
    kvq::failover::follow_checks(*context, kvq::desktop::test_failover_hold(kvq::failover::kHold));
    context->connection.watch();
    std::string text;
    long line_number = 0;
    while (std::getline(std::cin, text)) {
        ++line_number;
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        Call call;
        std::string error;
        if (!parse_call(text, call, error)) {
            print({{"err", error}, {"id", line_number}});
        } else if (call.async) {
            run_async(*context, call, line_number);
        } else {
            run_sync(*context, call);
        }
    }
    kvq::TaskRuntime::shared().wait_idle();
    return 0;
}
