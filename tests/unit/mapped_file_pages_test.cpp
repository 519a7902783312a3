/*
 * Decides which pages of mapped files may be dropped from memory, and shows that dropping them
 * loses nothing. A fixed smaps text first drives the parser and the per-mapping decision without
 * touching the process. The fixture then maps a real temporary file in several ways, lets go of
 * some ranges and reads the effect back from /proc/self/smaps through the same parser. The last
 * test does this for the program's own loaded objects, which have to be remembered before any of
 * their pages can go.
 */
#include "plumbing/mapped_file_pages.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The entries stand in the same order as the test's `expected` array, so one added here needs its
// verdict at the same place there. One path holds spaces, so the parser must take the rest of the
// line and not a single word.
constexpr const char* kSmaps =
    R"(55d0c0000000-55d0c0200000 r-xp 00002000 08:01 1234   /usr/lib/libweb.so
Size:               2048 kB
Rss:                 900 kB
Anonymous:             0 kB
Locked:                0 kB
VmFlags: rd ex mr mw me
55d0c0200000-55d0c0210000 r--p 00202000 08:01 1234   /usr/lib/libweb.so
Rss:                  64 kB
Anonymous:            64 kB
55d0c0210000-55d0c0220000 rw-p 00212000 08:01 1234   /usr/lib/libweb.so
Rss:                  16 kB
Anonymous:             0 kB
7f0000000000-7f0000100000 r--s 00000000 00:05 99     /memfd:shared (deleted)
Rss:                 100 kB
Anonymous:             0 kB
7f0000100000-7f0000200000 r--p 00000000 08:01 77     /home/u/.cache/old (deleted)
Rss:                 100 kB
Anonymous:             0 kB
7f0000200000-7f0000300000 r--p 00000000 00:00 0      [vvar]
Rss:                   4 kB
Anonymous:             0 kB
7f0000300000-7f0000400000 r--p 00000000 08:01 78     /usr/share/icu/data with space.dat
Rss:                   0 kB
Anonymous:             0 kB
7f0000400000-7f0000500000 r--p 00000000 08:01 79     /usr/lib/locked.so
Rss:                  40 kB
Anonymous:             0 kB
Locked:               40 kB
)";

TEST(MappedFilePages, OnlyUnwrittenPrivateReadOnlyFilePagesMayGo) {
    std::istringstream smaps(kSmaps);
    const auto mappings = kvq::read_mappings(smaps);
    ASSERT_EQ(mappings.size(), 8u);
    EXPECT_EQ(mappings[0].start, 0x55d0c0000000u);
    EXPECT_EQ(mappings[0].end, 0x55d0c0200000u);
    EXPECT_EQ(mappings[0].resident_kib, 900u);
    EXPECT_EQ(mappings[6].path, "/usr/share/icu/data with space.dat");
    const bool expected[] = {
        true,   // code of a library
        false,  // relocated data: copied on write
        false,  // writable
        false,  // shared
        false,  // a file deleted since
        false,  // no file
        false,  // nothing resident
        false,  // locked
    };
    for (std::size_t i = 0; i < mappings.size(); ++i)
        EXPECT_EQ(kvq::pages_can_be_let_go(mappings[i]), expected[i]) << mappings[i].path;
}

// This process's own mapping that starts at `address`, as smaps shows it now.
kvq::FileMapping mapping_at(const void* address) {
    // Opened anew on each call, because the resident counts change as pages are touched and let
    // go.
    std::ifstream smaps("/proc/self/smaps");
    for (const auto& mapping : kvq::read_mappings(smaps))
        if (mapping.start == reinterpret_cast<std::uintptr_t>(address))
            return mapping;
    return {};
}

class MappedFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() / ("kvq-pages-" + std::to_string(getpid()));
        // The unnamed stream closes at the end of this statement, so the whole content is written
        // out before the file is opened and mapped.
        std::ofstream(path_) << std::string(kSize, 'k');
        fd_ = open(path_.c_str(), O_RDONLY);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        close(fd_);
        std::filesystem::remove(path_);
    }
    // Every mapping starts at file offset 0, so no two continue each other in the file and the
    // kernel keeps a separate smaps entry for each, which mapping_at() needs.
    char* map(int protection) {
        void* address = mmap(nullptr, kSize, protection, MAP_PRIVATE, fd_, 0);
        EXPECT_NE(address, MAP_FAILED);
        return static_cast<char*>(address);
    }
    static constexpr std::size_t kSize = 64 * 4096;
    std::filesystem::path path_;
    int fd_ = -1;
};

kvq::AddressRange range_of(const char* start, std::size_t size) {
    const auto at = reinterpret_cast<std::uintptr_t>(start);
    return {at, at + size};
}

TEST_F(MappedFile, ReadPagesWithinThePermanentRangesGoAndComeBackWrittenOnesStay) {
    char* read_only = map(PROT_READ);
    char* outside = map(PROT_READ);
    char* written = map(PROT_READ | PROT_WRITE);
    char* written_then_sealed = map(PROT_READ | PROT_WRITE);
    volatile char sink = 0;
    // One read in each 4096-byte page brings that page into memory; the volatile sink keeps the
    // compiler from dropping the reads.
    for (std::size_t i = 0; i < kSize; i += 4096)
        sink = sink + read_only[i] + outside[i];
    // Writing to a private mapping gives it its own copy of each page. The file still holds 'k',
    // so a written page that was dropped would come back with the wrong content.
    std::memset(written, 'w', kSize);
    std::memset(written_then_sealed, 's', kSize);
    ASSERT_EQ(mprotect(written_then_sealed, kSize, PROT_READ), 0);  // like relocated data
    ASSERT_GT(mapping_at(read_only).resident_kib, 0u);

    const std::vector<kvq::AddressRange> permanent = {
        range_of(read_only, kSize), range_of(written, kSize), range_of(written_then_sealed, kSize)};
    // Only `read_only` counts: 64 pages of 4096 bytes are 256 KiB. The two written mappings are in
    // the list but must add nothing.
    EXPECT_EQ(kvq::let_go_of_clean_file_pages(permanent), kSize / 1024);

    // This has to come before the byte reads below, since reading a dropped page brings it back
    // into memory.
    EXPECT_EQ(mapping_at(read_only).resident_kib, 0u);
    EXPECT_EQ(mapping_at(outside).resident_kib, kSize / 1024);
    EXPECT_EQ(read_only[kSize - 1], 'k');
    EXPECT_EQ(written[kSize - 1], 'w');
    EXPECT_EQ(written_then_sealed[kSize - 1], 's');
    for (char* mapping : {read_only, outside, written, written_then_sealed})
        munmap(mapping, kSize);
}

TEST(MappedFilePages, TheProgramsOwnLibrariesAreLetGoOnlyOnceRemembered) {
    EXPECT_EQ(kvq::let_go_of_clean_startup_pages(), 0u);  // nothing remembered yet
    kvq::remember_startup_objects();
    EXPECT_GT(kvq::let_go_of_clean_startup_pages(), 0u);  // libc's and the rest's code at least
    EXPECT_EQ(std::string(std::to_string(42)), "42");     // and what runs is mapped again
}

}  // namespace
