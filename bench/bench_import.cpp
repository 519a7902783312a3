// Subscription import of 100, 2,000 and 20,000 generated links through the real import path
// (a manual subscription: base64 decoding, list splitting, filling, server files, config.json
// and the log). Prints the time per link and its ratio to the floor of only writing the same
// server files, measured in the same run, and how the time per link grows from 2,000 links to
// 20,000 (flat is 1.0).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "config/config.hpp"
#include "import/server_file.hpp"
#include "import/subscription.hpp"
#include "plumbing/atomic_file.hpp"
#include "plumbing/base64.hpp"
#include "plumbing/logger.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Two trojan links go with each vless link: i = 0 and 1 give trojan, i = 2 gives vless. The index
// is part of every host name, so no two links share an address. The floor in main names its files
// by address, and repeated addresses would make it write fewer files than there are links.
std::vector<std::string> generate_links(int count) {
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (i % 3 == 2) {
            links.push_back("vless://id-" + n + "@v" + n +
                            ".example.net:443?security=reality&fp=chrome&pbk=KEY" + n +
                            "&sni=www.example.org&sid=ab&spx=%2F&type=tcp#Server%20" + n);
        } else {
            links.push_back("trojan://pw-" + n + "@t" + n +
                            ".example.net:443?security=tls&type=ws&path=%2Fws#Server%20" + n);
        }
    }
    return links;
}

// Empties the folder and the stored server list together, so the floor and the import both start
// from nothing and the entries counted afterwards belong to the current round alone.
void reset(const fs::path& servers) {
    fs::remove_all(servers);
    fs::create_directories(servers);
    kvq::Config::update([](kvq::Json& d) { d["servers"] = kvq::Json::array(); });
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    // The process id keeps two runs at the same time out of each other's folders.
    const fs::path root =
        fs::temp_directory_path() / ("kvq-bench-import-" + std::to_string(::getpid()));
    fs::create_directories(root);
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    // XDG_DATA_HOME has to be set before this point, since setup derives the data folder from it;
    // the user's own servers and settings stay untouched.
    kvq::SetupError failure;
    const auto context = kvq::setup(failure);
    if (!context) {
        std::fprintf(stderr, "%s\n", failure.message.c_str());
        return 1;
    }
    const fs::path servers = root / kvq::kAppIdentifier / "servers";
    std::printf("%8s %14s %14s %8s\n", "links", "import us/link", "floor us/link", "ratio");
    double per_link_2000 = 0, per_link_20000 = 0;
    for (int count : {100, 2000, 20000}) {
        const auto links = generate_links(count);
        std::string list;
        for (const auto& link : links)
            list += (list.empty() ? "" : "\n") + link;
        // Encoded before the clock starts, so the import is charged for decoding the body but not
        // for making it.
        const std::string body = kvq::base64::encode(list);

        // Parsed ahead of the timing, which leaves only file writes in the floor. Each result is
        // dereferenced unchecked, so generate_links must produce links that prepare_server
        // accepts.
        std::vector<kvq::xray::PreparedServer> prepared;
        for (const auto& link : links) {
            prepared.push_back(
                *kvq::xray::prepare_server(link, kvq::xray::LinkSource::SubscriptionElement));
        }
        reset(servers);
        auto start = Clock::now();
        for (const auto& server : prepared) {
            (void)kvq::replace_file(servers / (server.address + ".json"), server.file_text,
                                    kvq::Durability::Deferred);
        }
        kvq::sync_filesystem(servers);  // the same durability as the import: one flush at the end
        const double floor = seconds_since(start);

        reset(servers);
        start = Clock::now();
        const bool ok = kvq::xray::add_sub(servers, context->app_dir.mutex, body);
        const double import = seconds_since(start);
        // A round counts only when every link was stored; an import that dropped links would
        // otherwise look fast.
        const auto stored = kvq::Config::read()["servers"].size();
        if (!ok || stored != static_cast<std::size_t>(count)) {
            std::fprintf(stderr, "import of %d links stored %zu entries\n", count, stored);
            return 1;
        }
        // Seconds for the round become microseconds per link: 0.5 s for 2,000 links prints as
        // 250.0.
        std::printf("%8d %14.1f %14.1f %8.2f\n", count, import / count * 1e6, floor / count * 1e6,
                    import / floor);
        if (count == 2000)
            per_link_2000 = import / count;
        if (count == 20000)
            per_link_20000 = import / count;
    }
    std::printf("time per link, 20,000 links vs 2,000: %.2fx (goal <= 1.2)\n",
                per_link_20000 / per_link_2000);
    kvq::log::close();
    fs::remove_all(root);
    return 0;
}
