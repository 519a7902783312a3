#include "app/setup.hpp"

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/data_folder.hpp"
#include "config/config.hpp"
#include "import/servers_swap.hpp"
#include "plumbing/atomic_file.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"

namespace kvq {
namespace {

std::optional<std::filesystem::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::filesystem::path(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
        return std::filesystem::path(entry->pw_dir);
    }
    return std::nullopt;
}

// Many delay probes run at once; each needs a descriptor.
void raise_open_files_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

std::optional<std::filesystem::path> resolve_data_dir() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else if (auto home = home_dir()) {
        base = *home / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return base / kAppIdentifier;
}

std::string day_log_name() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d.log", &local);
    return name;
}

std::unique_ptr<AppContext> setup(SetupError& failure) {
    auto data_dir = resolve_data_dir();
    if (!data_dir) {
        failure = {"ERROR: Could not determine the data folder"};
        return nullptr;
    }
    // A data folder moved elsewhere and linked back by the user stays in use.
    create_private_folder(*data_dir, LinkInPlace::Follow);
    if (auto problem = data_folder_problem(*data_dir)) {
        failure = {"ERROR: " + *problem};
        return nullptr;
    }
    create_private_folder(*data_dir / "servers");

    std::string reason;
    if (!log::open(*data_dir / day_log_name(), reason)) {
        failure = {log_texts::app::kLoggerNotCreated + (": " + reason)};
        return nullptr;
    }
    Config::initialize(*data_dir / "config.json");
    auto context = std::make_unique<AppContext>(*data_dir);
    // A refresh that a killed run left half done is finished or rolled back before anything
    // reads the servers, and the files a killed run was writing go. (One left in the servers
    // folder, which may hold thousands of files, goes with the folder at the next refresh.)
    xray::settle_servers_swap(*data_dir / "servers", context->app_dir.mutex);
    remove_abandoned_temporaries(*data_dir);
    raise_open_files_limit();
    return context;
}

std::unique_ptr<AppContext> setup_or_exit() {
    SetupError failure;
    auto context = setup(failure);
    if (!context) {
        std::fprintf(stderr, "%s\n", failure.message.c_str());
        std::exit(1);
    }
    return context;
}

}  // namespace kvq
