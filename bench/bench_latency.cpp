// Delay tests of many servers at once, through the real test_servers command: a third of the
// entries accept, a third refuse and a third never answer (full accept queues), spread over many
// loopback ports. Prints the wall time, its ratio to the timeout (goal at most 1.1) and how many
// accepting servers were wrongly reported as failed (goal 0).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "../tests/unit/loopback_listeners.hpp"
#include "app/setup.hpp"
#include "commands/command.hpp"
#include "config/config.hpp"
#include "plumbing/logger.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// What an endpoint does with a connection, and so the result to expect: a measured delay for
// Accepting, -1 for the other two.
enum class Kind { Accepting, Refusing, Silent };

struct Endpoint {
    Kind kind;
    std::string address;
    std::uint16_t port;
};

// Owns the listeners behind the picked addresses, so it has to outlive each measurement that uses
// them.
struct Endpoints {
    kvq::testing::AcceptingListeners accepting{100};
    kvq::testing::RefusingPorts refusing{100};
    std::vector<std::unique_ptr<kvq::testing::SilentListeners>> silent;

    Endpoints() {
        for (int group = 0; group < 5; ++group) {
            std::string address = "127.0.";
            address += std::to_string(group + 1);
            address += ".1";
            silent.push_back(std::make_unique<kvq::testing::SilentListeners>(8, address));
        }
    }

    // The remainder of i / 3 picks the kind and the quotient picks the endpoint, so the kinds
    // alternate and ports are reused once they run out. For i = 47 the remainder is 2 (silent) and
    // the quotient 15: group 15 % 5 = 0, port 15 / 5 % 8 = 3.
    Endpoint pick(std::size_t i) const {
        switch (i % 3) {
            case 0:
                return {Kind::Accepting, "127.0.0.1", accepting.ports()[i / 3 % 100]};
            case 1:
                return {Kind::Refusing, "127.0.0.1", refusing.ports()[i / 3 % 100]};
            default: {
                const auto& group = *silent[i / 3 % silent.size()];
                return {Kind::Silent, group.address(), group.ports()[i / 3 / silent.size() % 8]};
            }
        }
    }
};

// Makes a blocking call of the command: its answer fills the promise and get() waits for that, so
// the time measured around this function covers the whole command.
kvq::Json run_test_servers(kvq::AppContext& context, std::int32_t timeout) {
    std::promise<kvq::commands::Outcome> answered;
    kvq::commands::dispatch(context, "test_servers", {{"timeout", timeout}},
                            [&](kvq::commands::Outcome outcome) { answered.set_value(outcome); });
    return answered.get_future().get().value;
}

void measure(kvq::AppContext& context, const Endpoints& endpoints, std::size_t count,
             std::int32_t timeout) {
    // Runs parallel to the servers array: entry i of both describes the same server, which lets a
    // record be traced back to its kind by its id.
    std::vector<Endpoint> picked;
    kvq::Json servers = kvq::Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        picked.push_back(endpoints.pick(i));
        std::string name = "S";
        name += std::to_string(i);
        servers.push_back(
            {{name, {{"domain", picked.back().address}, {"port", picked.back().port}}}});
    }
    kvq::Config::write(kvq::compact({{"servers", servers}}));

    const auto start = Clock::now();
    const kvq::Json answer = run_test_servers(context, timeout);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();

    std::size_t accepting_failed = 0, others_measured = 0, slowest_accepting = 0;
    for (const kvq::Json& record : answer) {
        // The id serves as the position in `picked`; at() throws for one outside the list instead
        // of reading past it.
        const Endpoint& endpoint = picked.at(record["id"].get<std::size_t>());
        const int speed = record["speed"].get<int>();
        if (endpoint.kind == Kind::Accepting) {
            // The comparison adds 1 for a reported failure and 0 otherwise.
            accepting_failed += speed == -1;
            slowest_accepting = std::max<std::size_t>(slowest_accepting, speed);
        } else {
            others_measured += speed != -1;
        }
    }
    std::printf(
        "%5zu entries: %zu records, wall %.3f s, wall/timeout %.3f (goal <= 1.1), accepting "
        "reported -1: %zu (goal 0), slowest accepting %zu ms, refusing/silent not -1: %zu\n",
        count, answer.size(), wall, wall / timeout, accepting_failed, slowest_accepting,
        others_measured);
}

}  // namespace

int main() {
    // mkdtemp writes the unique name over the X's in place, so it needs a string of its own that
    // can be modified.
    std::string pattern = (std::filesystem::temp_directory_path() / "kvq-bench-XXXXXX").string();
    const std::filesystem::path root = ::mkdtemp(pattern.data());
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    kvq::SetupError failure;
    const auto context = kvq::setup(failure);
    if (!context) {
        std::fprintf(stderr, "%s\n", failure.message.c_str());
        return 1;
    }
    {
        // One set of listeners serves all three rounds and is closed at the end of this block,
        // before the log and the folder go.
        Endpoints endpoints;
        for (std::size_t count : {200, 2000, 5000})
            measure(*context, endpoints, count, 1);
    }
    kvq::log::close();
    std::filesystem::remove_all(root);
    return 0;
}
