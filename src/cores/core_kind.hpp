// What each proxy core is, written once: the program's name (also the name of its file and of its
// fetch lock), the mode it serves, how it is run on a file and asked its version, where its
// releases are published and how their files are named, and the data files that come with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cores/proxy_ports.hpp"

namespace kvq::cores {

// How a release file is packed: a zip holds the core and its data files, a gzip the core alone.
enum class Packing { Zip, Gzip };

// A release's files are named PREFIX + the machine's word + ("-" + TAG when `tag_in_name`) +
// ".zip" or ".gz".
struct ReleaseFiles {
    const char* releases_api;   // the latest release, as the releases API describes it
    const char* download_base;  // files are downloaded from BASE/TAG/FILE
    const char* prefix;
    const char* x86_64;     // the machine's word on x86-64 without the v3 features
    const char* x86_64_v3;  // on x86-64 with them
    const char* aarch64;
    bool tag_in_name;
    Packing packing;
    bool digest_files;  // FILE.dgst, published beside each file, holds its SHA-256 too
};

struct CoreKind {
    const char* program;
    CoreMode mode;
    std::vector<std::string> args_before_file;  // run on a file: these, then the file
    // Asked its version with these, the core says it on its first line (on standard output, or
    // standard error when that is all it says).
    std::vector<std::string> version_args;
    ReleaseFiles release;
    std::vector<std::string> data_files;  // unpacked and installed with the core, beside it

    std::vector<std::string> run_args(const std::string& file) const;
};

// Every core, xray first (the order the cores are listed in).
const std::vector<CoreKind>& core_kinds();
// The core called `program`; nothing when there is none.
const CoreKind* find_core_kind(std::string_view program);
// The core `mode` runs.
const CoreKind& core_kind(CoreMode mode);

}  // namespace kvq::cores
