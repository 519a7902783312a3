/*
 * Unpacks zip and gzip data held in memory through libarchive, without writing to disk. Both entry
 * points get a reader from open_reader and copy data out with read_member, which enforces the size
 * limit. unzip also passes each header through refusal before looking at whether the member is
 * wanted. A reader moves forward only, so a member's data has to be read before the next header is
 * asked for.
 */
#include "cores/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace kvq::cores {
namespace {

// Counts every header met, wanted or not, which bounds the work an archive of countless tiny
// members can cause.
constexpr std::size_t kMaxMembers = 1000;

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The reader works on the caller's bytes in place, so they must outlive it. A null Reader means
// the data could not be opened.
Reader open_reader(std::string_view bytes, bool zip) {
    Reader reader(archive_read_new(), archive_read_free);
    if (zip) {
        archive_read_support_format_zip(reader.get());
    } else {
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_raw(reader.get());
    }
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return Reader(nullptr, archive_read_free);
    return reader;
}

// Copies the current member's data, refusing more than `max_bytes`.
bool read_member(archive* reader, std::string& out, std::size_t max_bytes, std::string& error) {
    out.clear();
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            error = "the archive is damaged";
            return false;
        }
        // Tested before appending and on the bytes really unpacked, not on a size the archive
        // states: `out` never outgrows `max_bytes`, and a file of exactly that size is accepted.
        if (out.size() + static_cast<std::size_t>(got) > max_bytes) {
            error = "an unpacked file is larger than " + std::to_string(max_bytes) + " bytes";
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

// Compares whole steps: "a/../b" is caught, while "a..b" passes. At the last step find() gives
// npos, min() clips it to the length, and start then lands one past it, ending the loop.
bool has_dot_dot_step(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// Empty when the member may stay in the archive, else why the archive is refused.
std::string refusal(archive_entry* entry) {
    // A null name is treated as an empty one and refused, so unzip can build a string from the
    // pathname afterwards.
    const char* name = archive_entry_pathname(entry);
    const std::string_view path = name ? name : "";
    if (path.empty() || path.front() == '/')
        return "the archive holds a file with an absolute or empty path";
    if (has_dot_dot_step(path))
        return "the archive holds a path with \"..\"";
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
        return "the archive holds a link";
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR)
        return "the archive holds a device or another special file";
    return {};
}

}  // namespace

Result<std::map<std::string, std::string>> unzip(std::string_view archive_bytes,
                                                 const std::vector<std::string>& wanted,
                                                 std::size_t max_bytes) {
    Reader reader = open_reader(archive_bytes, true);
    if (!reader)
        return fail({}, "the download is not a zip archive");
    std::map<std::string, std::string> out;
    archive_entry* entry = nullptr;
    std::size_t members = 0;
    int status = ARCHIVE_OK;
    std::string error;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (++members > kMaxMembers)
            return fail({}, "the archive holds too many files");
        // Runs ahead of the `wanted` test, so one bad member refuses the archive even if nobody
        // asked for it.
        if (std::string why = refusal(entry); !why.empty())
            return fail({}, std::move(why));
        const std::string path = archive_entry_pathname(entry);
        // The full path must match: "dir/xray" is not taken for "xray".
        if (std::find(wanted.begin(), wanted.end(), path) == wanted.end())
            continue;  // libarchive skips the unread data at the next header
        // For a path that occurs twice the later member replaces the earlier, because read_member
        // clears its output first.
        if (!read_member(reader.get(), out[path], max_bytes, error))
            return fail({}, error);
    }
    // The loop stops at anything but ARCHIVE_OK, warnings included; only ARCHIVE_EOF means that
    // the archive was read to its end.
    if (status != ARCHIVE_EOF)
        return fail({},
                    members == 0 ? "the download is not a zip archive" : "the archive is damaged");
    for (const std::string& name : wanted) {
        // Tests presence, not content: an empty member counts as found.
        if (!out.count(name))
            return fail({}, "the archive holds no " + name);
    }
    return out;
}

Result<std::string> gunzip(std::string_view archive_bytes, std::size_t max_bytes) {
    Reader reader = open_reader(archive_bytes, false);
    archive_entry* entry = nullptr;
    // The raw format accepts any bytes as one member, so data that was never compressed would open
    // too; the filter code tells whether gzip was really undone.
    if (!reader || archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK ||
        archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
        return fail({}, "the download is not a gzip file");
    std::string out, error;
    if (!read_member(reader.get(), out, max_bytes, error))
        return fail({}, error);
    return out;
}

}  // namespace kvq::cores
