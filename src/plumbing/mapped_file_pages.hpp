// Lets go of this process's hold on pages of files it maps read-only and has never written, such
// as a library's code once nothing runs it for a while. The pages stay in the kernel's page cache,
// where they count for no process and are the first memory the kernel reclaims; the next access
// maps them again from there (or reads them from the file).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace kvq {

// One mapping as /proc/<pid>/smaps describes it, as far as the choice needs.
struct FileMapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string permissions;  // "r-xp" and the like
    std::uint64_t inode = 0;
    std::string path;
    std::uint64_t resident_kib = 0;
    std::uint64_t anonymous_kib = 0;  // pages copied on write: the process's own data
    std::uint64_t locked_kib = 0;
};

std::vector<FileMapping> read_mappings(std::istream& smaps);

// Only a private, read-only mapping of a file, with none of its pages copied on write and none
// locked: its pages are the file's as it is, so the process loses nothing when they go.
bool pages_can_be_let_go(const FileMapping& mapping);

// An address range [start, end) of this process.
struct AddressRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
};

// The ranges of the program and the libraries loaded with it, before main() runs: the dynamic
// linker never unloads those, so no other mapping can ever take their place. Read at the call;
// call it first thing in main().
void remember_startup_objects();

// Lets go of the pages of every such mapping of this process that lies within `permanent`;
// answers how many KiB were mapped there before. Only ranges that can never be unmapped are safe:
// a library unloaded by another thread between reading the map and the call, and its addresses
// reused for live memory, would lose that memory.
std::uint64_t let_go_of_clean_file_pages(const std::vector<AddressRange>& permanent);

// The same within the objects remembered at start-up; nothing when none were.
std::uint64_t let_go_of_clean_startup_pages();

}  // namespace kvq
