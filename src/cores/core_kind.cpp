/*
 * Holds the fixed table of proxy cores and finds entries in it by program name or by mode.
 */
#include "cores/core_kind.hpp"

#include <stdexcept>

#include "core_releases.hpp"

namespace kvq::cores {

// Works on a copy, so the table's entry stays unchanged: for xray and a file F the result is run,
// -c, F.
std::vector<std::string> CoreKind::run_args(const std::string& file) const {
    std::vector<std::string> args = args_before_file;
    args.push_back(file);
    return args;
}

const std::vector<CoreKind>& core_kinds() {
    // Built on first use and kept until exit, so the pointers and references the two lookups
    // return stay valid.
    static const std::vector<CoreKind> kinds = {
        {"xray",
         CoreMode::Xray,
         {"run", "-c"},
         {"version"},
         {core_releases::kXrayReleasesApi, core_releases::kXrayDownloadBase, "Xray-linux-", "64",
          "64", "arm64-v8a", false, Packing::Zip, true},
         {"geoip.dat", "geosite.dat"}},
        {"mihomo",
         CoreMode::Clash,
         {"-f"},
         {"-v"},
         {core_releases::kMihomoReleasesApi, core_releases::kMihomoDownloadBase, "mihomo-linux-",
          "amd64-compatible", "amd64", "arm64", true, Packing::Gzip, false},
         {}},
    };
    return kinds;
}

const CoreKind* find_core_kind(std::string_view program) {
    for (const CoreKind& kind : core_kinds()) {
        // The string_view comparison is by content, exact and case-sensitive.
        if (program == kind.program)
            return &kind;
    }
    return nullptr;
}

const CoreKind& core_kind(CoreMode mode) {
    for (const CoreKind& kind : core_kinds()) {
        if (kind.mode == mode)
            return kind;
    }
    throw std::logic_error("no proxy core serves this mode");  // the table names one for each
}

}  // namespace kvq::cores
