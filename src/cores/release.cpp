/*
 * Reads a release answer in JSON into a tag and its assets, builds the archive name that fits a
 * processor, and compares dotted versions. parse_release keeps text that passes is_safe_name, so a
 * stored tag or asset name cannot bring in a slash or a space. this_machine supplies the Machine
 * that archive_name chooses by, and the resulting name is of the kind Release::find looks up. The
 * functions share no state; a missing match comes back as an empty value or a null pointer, a bad
 * answer as a failed Result.
 */
#include "cores/release.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cctype>

#include "cores/digest.hpp"

namespace kvq::cores {
namespace {

// "." and ".." would pass the character test below, so they are refused by name; they mean folders
// when used as a path step.
bool is_safe_name(std::string_view text) {
    if (text.empty() || text.size() > 200 || text == "." || text == "..")
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ||
               c == '+';
    });
}

// "sha256:" and 64 hex digits, given back lower-case without the prefix; empty otherwise.
std::string sha256_of_api_digest(const Json& digest) {
    if (!digest.is_string())
        return {};
    const std::string text = digest.get<std::string>();
    constexpr std::string_view prefix = "sha256:";
    // compare() clips to the text's length, so a text shorter than the prefix is merely unequal;
    // past this line substr() cannot start beyond the end.
    if (text.compare(0, prefix.size(), prefix) != 0)
        return {};
    return normalized_sha256(std::string_view(text).substr(prefix.size()));
}

// x86-64-v3: AVX2, BMI1, BMI2, FMA, MOVBE, F16C and LZCNT, with the system saving the AVX
// registers. Read from CPUID itself: compilers disagree on the names their CPU-feature builtins
// know.
bool has_x86_64_v3() {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const auto bit = [](unsigned value, int n) { return (value >> n & 1u) != 0; };
    const bool fma = bit(ecx, 12), movbe = bit(ecx, 22), osxsave = bit(ecx, 27), avx = bit(ecx, 28),
               f16c = bit(ecx, 29);
    // OSXSAVE has to be confirmed before xgetbv runs: without it that instruction is illegal and
    // would end the program.
    if (!(fma && movbe && osxsave && avx && f16c))
        return false;
    unsigned xcr0 = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    if ((xcr0 & 0x6) != 0x6)  // the system saves the SSE and AVX registers
        return false;
    // This call overwrites the four registers, which is why the bits of leaf 1 were copied into
    // named values first.
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool bmi1 = bit(ebx, 3), avx2 = bit(ebx, 5), bmi2 = bit(ebx, 8);
    if (!__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx))
        return false;
    const bool lzcnt = bit(ecx, 5);
    return bmi1 && avx2 && bmi2 && lzcnt;
#else
    return false;
#endif
}

}  // namespace

Machine this_machine() {
#if defined(__x86_64__)
    return {Arch::X86_64, has_x86_64_v3()};
#elif defined(__aarch64__)
    return {Arch::Aarch64, false};
#else
    return {};
#endif
}

// The pointer leads into `assets`, so it is good only while the release lives and the vector is
// unchanged. With duplicate names the first one wins.
const Asset* Release::find(std::string_view name) const {
    const auto it = std::find_if(assets.begin(), assets.end(),
                                 [name](const Asset& asset) { return asset.name == name; });
    return it == assets.end() ? nullptr : &*it;
}

Result<Release> parse_release(const Json& answer) {
    const Json tag = member(answer, "tag_name");
    // A bad tag fails the whole answer, while an asset with a bad name further down is just left
    // out.
    if (!tag.is_string() || !is_safe_name(tag.get<std::string>()))
        return fail({}, "the release has no usable tag");
    Release out;
    out.tag = tag.get<std::string>();
    const Json assets = member(answer, "assets");
    if (!assets.is_array())
        return fail({}, "the release lists no files");
    for (const Json& item : assets) {
        const Json name = member(item, "name");
        if (!name.is_string() || !is_safe_name(name.get<std::string>()))
            continue;
        Asset asset;
        asset.name = name.get<std::string>();
        const Json size = member(item, "size");
        // Zero, a negative number or a non-integer leaves the size at 0, which stands for not
        // stated.
        if (size.is_number_integer() && size.get<std::int64_t>() > 0)
            asset.size = size.get<std::uint64_t>();
        asset.digest = sha256_of_api_digest(member(item, "digest"));
        out.assets.push_back(std::move(asset));
    }
    return out;
}

// A null entry in the core's table gives nothing: a v3 machine does not fall back to the plain
// x86_64 entry.
std::optional<std::string> archive_name(const CoreKind& core, const Machine& machine,
                                        std::string_view tag) {
    const ReleaseFiles& files = core.release;
    const char* word = machine.arch == Arch::Aarch64  ? files.aarch64
                       : machine.arch != Arch::X86_64 ? nullptr
                       : machine.x86_64_v3            ? files.x86_64_v3
                                                      : files.x86_64;
    if (!word)
        return std::nullopt;
    std::string name = std::string(files.prefix) + word;
    if (files.tag_in_name)
        name += "-" + std::string(tag);
    return name + (files.packing == Packing::Zip ? ".zip" : ".gz");
}

// "Xray 1.8.24 (x)" gives {1, 8, 24}. In "linux64 v1.2" the run "64" holds no dot, so the search
// goes on behind it and gives {1, 2}.
std::vector<std::uint64_t> version_numbers(std::string_view text) {
    for (std::size_t start = 0; start < text.size(); ++start) {
        if (!std::isdigit(static_cast<unsigned char>(text[start])))
            continue;
        if (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
            continue;
        std::vector<std::uint64_t> numbers{0};
        std::size_t i = start;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            // Once a number reaches 1,000,000,000 its further digits are passed over, so it stays
            // at 9,999,999,999 or less and cannot overflow.
            if (std::isdigit(static_cast<unsigned char>(c)) && numbers.back() < 1'000'000'000)
                numbers.back() = numbers.back() * 10 + static_cast<std::uint64_t>(c - '0');
            else if (c == '.' && i + 1 < text.size() &&
                     std::isdigit(static_cast<unsigned char>(text[i + 1])))
                numbers.push_back(0);
            else if (!std::isdigit(static_cast<unsigned char>(c)))
                break;
        }
        if (numbers.size() > 1)
            return numbers;
        start = i;
    }
    return {};
}

// Parts are compared as numbers, so 1.10 is newer than 1.9. Text behind the numbers is ignored:
// "1.2.0-rc1" and "1.2.0" are equal, and equal versions give false.
bool is_newer(std::string_view installed, std::string_view latest) {
    auto ours = version_numbers(installed);
    auto theirs = version_numbers(latest);
    if (ours.empty() || theirs.empty())
        return false;
    const std::size_t length = std::max(ours.size(), theirs.size());
    ours.resize(length, 0);  // 1.19 and 1.19.0 are the same version
    theirs.resize(length, 0);
    return std::lexicographical_compare(ours.begin(), ours.end(), theirs.begin(), theirs.end());
}

}  // namespace kvq::cores
