// Drives the command table with arbitrary arguments (names, domains, links, subscription texts,
// indexes, sizes) against a throw-away data folder: every call must be answered and none may end
// the program. Only commands that stay on this machine are called: no proxy core is found beside
// this binary, the desktop's proxy is never touched and no subscription address is fetched.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>

#include "app/setup.hpp"
#include "commands/command.hpp"
#include "plumbing/json.hpp"
#include "plumbing/text.hpp"

namespace {

struct Call {
    const char* name;
    const char* key;  // nullptr: no argument; "#": an index and a size, taken from the bytes
};

constexpr Call kCalls[] = {
    {"set_selected_server", "server"},
    {"add_server", "s"},
    {"replace_sub", "sub"},
    {"start", "server"},
    {"delete_manual_server", "#"},
    {"get_log_lines", "#"},
    {"get_manual_servers", nullptr},
    {"get_selected_server", nullptr},
    {"stop", nullptr},
    {"get_logs", nullptr},
    {"clear", nullptr},
};

// Built once, by start-up on the throw-away folder.
kvq::AppContext* context = nullptr;

kvq::commands::Outcome call(const std::string& name, const kvq::Json& args) {
    std::promise<kvq::commands::Outcome> answered;
    auto answer = answered.get_future();
    kvq::commands::dispatch(*context, name, args,
                            [&answered](kvq::commands::Outcome o) { answered.set_value(o); });
    return answer.get();
}

std::int64_t number_from(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/kvq-fuzz-XXXXXX";
    if (!::mkdtemp(folder))
        __builtin_trap();
    ::setenv("XDG_DATA_HOME", folder, 1);
    kvq::SetupError failure;
    context = kvq::setup(failure).release();  // lives as long as the fuzzer
    if (!context)
        __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const Call& chosen = kCalls[data[0] % std::size(kCalls)];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    kvq::Json args = kvq::Json::object();
    if (chosen.key && std::string_view(chosen.key) == "#") {
        const std::int64_t number = number_from(rest);
        args = {{"server", number < 0 ? -number : number},
                {"before", number},
                {"max_lines", static_cast<std::int32_t>(number)}};
    } else if (chosen.key) {
        // Addresses would be fetched: a subscription is only ever a text here.
        if (std::string_view(chosen.name) == "replace_sub" && rest.starts_with("https://"))
            return 0;
        args[chosen.key] = kvq::to_utf8_lossy(rest);  // what a JSON call can carry
    }
    call(chosen.name, args);
    return 0;
}
