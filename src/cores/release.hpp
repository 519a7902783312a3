// A core's latest release as the releases API describes it, and which of its files fits this
// machine: the archive and, for xray, the digest file published beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cores/core_kind.hpp"
#include "plumbing/json.hpp"

namespace kvq::cores {

enum class Arch { X86_64, Aarch64, Other };

struct Machine {
    Arch arch = Arch::Other;
    bool x86_64_v3 = false;  // AVX2, BMI1/2, FMA and the rest: mihomo's default amd64 build
};

// The machine this program runs on.
Machine this_machine();

struct Asset {
    std::string name;
    std::uint64_t size = 0;  // 0: not stated
    std::string digest;      // the API's "sha256:HEX", lower-case hex only; empty when none
};

struct Release {
    std::string tag;  // "v25.10.15"
    std::vector<Asset> assets;
    const Asset* find(std::string_view name) const;
};

// Reads the API's answer; a problem with the reason when it is not a release with a usable tag.
// Tags and asset names become parts of download addresses, so anything but letters, digits and
// "._-+" in them is refused.
Result<Release> parse_release(const Json& answer);

// The file of `core`'s release `tag` for `machine` ("Xray-linux-64.zip",
// "mihomo-linux-amd64-compatible-v1.19.10.gz"); nothing for a machine no build fits.
std::optional<std::string> archive_name(const CoreKind& core, const Machine& machine,
                                        std::string_view tag);

// The numbers of a dotted version inside a text ("Xray 1.8.24 (...)", "v1.19.10"): the first
// run of digits and dots that holds a dot; empty when there is none.
std::vector<std::uint64_t> version_numbers(std::string_view text);

// True when `latest` names a higher version than `installed` (both as version_numbers reads them);
// false when either has no version.
bool is_newer(std::string_view installed, std::string_view latest);

}  // namespace kvq::cores
