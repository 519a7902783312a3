/*
 * Parses /proc/self/smaps into mapping records and calls madvise on those that pass two tests:
 * unwritable private file pages without copies, and a place inside the permanent ranges.
 * remember_startup_objects fills the shared startup_ranges and let_go_of_clean_startup_pages reads
 * them under the same mutex, so without the earlier call nothing is let go.
 */
#include "plumbing/mapped_file_pages.hpp"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace kvq {
namespace {

bool is_mapping_line(const std::string& line) {
    // "start-end perms offset dev inode [path]"; field lines begin with "Name:".
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    // In "Rss:   4 kB" the colon comes before the first space; in a mapping line the first colon
    // is in the device, such as 08:01, after it.
    return dash != std::string::npos && space != std::string::npos && dash < space &&
           line.find(':') > space;
}

FileMapping parse_mapping_line(const std::string& line) {
    FileMapping mapping;
    std::istringstream fields(line);
    std::string range, offset, device;
    fields >> range >> mapping.permissions >> offset >> device >> mapping.inode;
    const auto dash = range.find('-');
    mapping.start = std::stoull(range.substr(0, dash), nullptr, 16);
    mapping.end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // The rest of the line is taken whole because a path may contain spaces; an anonymous mapping
    // leaves it empty.
    std::getline(fields >> std::ws, mapping.path);
    return mapping;
}

void read_field(const std::string& line, FileMapping& mapping) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t kib = 0;
    // Lines without a number after the name, such as VmFlags, stop here.
    if (!(fields >> name >> kib))
        return;
    if (name == "Rss:")
        mapping.resident_kib = kib;
    else if (name == "Anonymous:")
        mapping.anonymous_kib = kib;
    else if (name == "Locked:")
        mapping.locked_kib = kib;
}

// The whole mapping must fit in one range; a partial overlap does not count.
bool within(const FileMapping& mapping, const std::vector<AddressRange>& ranges) {
    for (const AddressRange& range : ranges)
        if (mapping.start >= range.start && mapping.end <= range.end)
            return true;
    return false;
}

std::mutex startup_mutex;
std::vector<AddressRange> startup_ranges;  // under startup_mutex

int add_object_ranges(dl_phdr_info* info, std::size_t, void* data) {
    auto* ranges = static_cast<std::vector<AddressRange>*>(data);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        // Widened to whole pages, as the kernel maps them: with 4 KiB pages, start 0x1e40 and size
        // 0x300 give [0x1000, 0x3000).
        ranges->push_back(
            {start & ~(page - 1), (start + segment.p_memsz + page - 1) & ~(page - 1)});
    }
    // Zero keeps dl_iterate_phdr going to the next object.
    return 0;
}

}  // namespace

void remember_startup_objects() {
    std::vector<AddressRange> ranges;
    dl_iterate_phdr(add_object_ranges, &ranges);
    const std::lock_guard lock(startup_mutex);
    startup_ranges = std::move(ranges);
}

std::vector<FileMapping> read_mappings(std::istream& smaps) {
    std::vector<FileMapping> mappings;
    std::string line;
    while (std::getline(smaps, line)) {
        if (is_mapping_line(line))
            mappings.push_back(parse_mapping_line(line));
        else if (!mappings.empty())
            read_field(line, mappings.back());
    }
    return mappings;
}

bool pages_can_be_let_go(const FileMapping& mapping) {
    const std::string& p = mapping.permissions;
    // In "r-xp", index 1 is the write flag and index 3 tells private (p) from shared (s).
    const bool private_read_only = p.size() == 4 && p[1] == '-' && p[3] == 'p';
    const bool a_file = mapping.inode != 0 && !mapping.path.empty() && mapping.path[0] == '/' &&
                        mapping.path.find(" (deleted)") == std::string::npos;
    return private_read_only && a_file && mapping.resident_kib > 0 && mapping.anonymous_kib == 0 &&
           mapping.locked_kib == 0;
}

std::uint64_t let_go_of_clean_file_pages(const std::vector<AddressRange>& permanent) {
    std::ifstream smaps("/proc/self/smaps");
    std::uint64_t let_go = 0;
    for (const FileMapping& mapping : read_mappings(smaps)) {
        if (!pages_can_be_let_go(mapping) || !within(mapping, permanent))
            continue;
        // On a private file mapping without copied pages, MADV_DONTNEED only unmaps: the next
        // access faults the file's page in again.
        if (madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start,
                    MADV_DONTNEED) == 0)
            let_go += mapping.resident_kib;
    }
    return let_go;
}

// The lock is held for the whole pass, since startup_ranges is passed by reference and must not be
// replaced meanwhile.
std::uint64_t let_go_of_clean_startup_pages() {
    const std::lock_guard lock(startup_mutex);
    return let_go_of_clean_file_pages(startup_ranges);
}

}  // namespace kvq
