#include "cores/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plumbing/atomic_file.hpp"
#include "plumbing/trusted_file.hpp"

namespace kvq::cores {
namespace {

namespace fs = std::filesystem;

std::string system_reason() {
    return std::strerror(errno);
}

bool is_there(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Whether both names lead to one file (hard links of it, or one name twice).
bool same_file(const fs::path& a, const fs::path& b) {
    struct stat first {
    }, second{};
    return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The temporary names used for `name` while it is installed, kept or swapped.
std::string written_prefix(const std::string& name) {
    return "." + name + ".new-";
}
constexpr std::size_t kWrittenSuffix = 6;  // mkstemp's XXXXXX
std::string keeping_name(const std::string& name) {
    std::string link_name = previous_name(name);
    link_name.insert(0, 1, '.');  // not "." + ...: GCC 12 warns falsely (-Wrestrict) on that
    return link_name + ".new";
}
std::string swap_name(const std::string& name) {
    return "." + name + ".swap";
}

// A temporary file that is removed unless it was renamed into place.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // The source must end up with an empty path, or both destructors would unlink the same file; a
    // moved-from path is not guaranteed to be empty.
    TemporaryFile(TemporaryFile&& other) noexcept : path_(std::move(other.path_)) {
        other.path_.clear();
    }
    ~TemporaryFile() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }

    // Writes `file` whole and synced, closed before the call returns (a file still open for
    // writing cannot be run).
    bool write(const fs::path& folder, const NewFile& file, std::string& error) {
        std::string name =
            (folder / (written_prefix(file.name) + std::string(kWrittenSuffix, 'X'))).string();
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            error = "could not create a file in " + folder.string() + ": " + system_reason();
            return false;
        }
        path_ = name;
        bool ok = ::fchmod(fd, file.executable ? 0700 : 0600) == 0;
        for (std::size_t done = 0; ok && done < file.content.size();) {
            const ssize_t wrote =
                ::write(fd, file.content.data() + done, file.content.size() - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            ok = wrote > 0;
            done += ok ? static_cast<std::size_t>(wrote) : 0;
        }
        ok = ok && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (!ok)
            error =
                "could not write " + file.name + " in " + folder.string() + ": " + system_reason();
        return ok;
    }

    const fs::path& path() const { return path_; }
    void renamed() { path_.clear(); }

  private:
    fs::path path_;
};

// Keeps the file now at `place` (if any) as its previous version, sharing its data, so that
// `place` itself never goes missing. A previous version that already is this file is kept as it
// is: renaming a file over another name of itself does nothing and would leave the link behind.
bool keep_previous(const fs::path& folder, const std::string& name, std::string& error) {
    const fs::path place = folder / name;
    const fs::path previous = folder / previous_name(name);
    const fs::path link = folder / keeping_name(name);
    ::unlink(link.c_str());
    if (same_file(place, previous))
        return true;
    if (::link(place.c_str(), link.c_str()) != 0) {
        if (errno == ENOENT)
            return true;
        error = "could not keep the previous " + name + ": " + system_reason();
        return false;
    }
    if (::rename(link.c_str(), previous.c_str()) != 0) {
        error = "could not keep the previous " + name + ": " + system_reason();
        ::unlink(link.c_str());
        return false;
    }
    ::unlink(link.c_str());  // still there only when `previous` became the same file meanwhile
    return true;
}

// A swap with the previous version cut short between its two renames: the replaced version
// waits under the swap name and goes back to being the previous one.
void finish_swap(const fs::path& folder, const std::string& name) {
    const fs::path swap = folder / swap_name(name);
    if (!is_there(swap))
        return;
    const fs::path previous = folder / previous_name(name);
    if (is_there(previous) || ::rename(swap.c_str(), previous.c_str()) != 0)
        ::unlink(swap.c_str());
}

}  // namespace

std::optional<std::string> untrusted_place(const fs::path& folder) {
    if (!is_there(folder))
        create_private_folder(folder, LinkInPlace::Follow);
    return untrusted_folder_reason(folder);
}

void tidy_leftovers(const fs::path& folder, const std::vector<std::string>& names) {
    std::error_code error;
    std::vector<fs::path> temporary;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        for (const std::string& name : names) {
            const std::string written = written_prefix(name);
            if (file == keeping_name(name) || (file.size() == written.size() + kWrittenSuffix &&
                                               file.compare(0, written.size(), written) == 0))
                temporary.push_back(entry.path());
        }
    }
    for (const fs::path& file : temporary)
        ::unlink(file.c_str());
    for (const std::string& name : names)
        finish_swap(folder, name);
}

Result<void> install_files(const fs::path& folder, const std::vector<NewFile>& files,
                           const CoreCheck& check) {
    create_private_folder(folder, LinkInPlace::Follow);
    std::vector<TemporaryFile> written(files.size());
    std::string error;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!written[i].write(folder, files[i], error))
            return fail({}, error);
    }
    if (files.empty())
        return {};
    if (Result<void> runs = check(written.back().path()); !runs)
        return runs;
    // A core that already is its previous version was kept by an update stopped before it
    // installed anything, or before it installed the core (which comes last): the previous files
    // there are the version before, whatever of the new one was put in place.
    const std::string& core = files.back().name;
    const bool kept_already = same_file(folder / core, folder / previous_name(core));
    for (const NewFile& file : files) {
        if (kept_already && is_there(folder / previous_name(file.name)))
            continue;
        if (!keep_previous(folder, file.name, error))
            return fail({}, error);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(written[i].path().c_str(), (folder / files[i].name).c_str()) != 0)
            return fail({}, "could not put " + files[i].name + " in place: " + system_reason());
        written[i].renamed();
    }
    sync_filesystem(folder);
    return {};
}

Result<void> use_previous(const fs::path& folder, const std::vector<std::string>& names) {
    if (names.empty() || ::access((folder / previous_name(names.back())).c_str(), F_OK) != 0)
        return fail({}, "there is no previous version of " +
                            (names.empty() ? std::string() : names.back()));
    for (const std::string& name : names) {
        const fs::path place = folder / name;
        const fs::path previous = folder / previous_name(name);
        const fs::path swap = folder / swap_name(name);
        if (::access(previous.c_str(), F_OK) != 0)
            continue;
        ::unlink(swap.c_str());
        const bool had_current = ::link(place.c_str(), swap.c_str()) == 0;
        if (::rename(previous.c_str(), place.c_str()) != 0) {
            const std::string reason = system_reason();
            ::unlink(swap.c_str());
            return fail({}, "could not put the previous " + name + " back: " + reason);
        }
        if (had_current && ::rename(swap.c_str(), previous.c_str()) != 0)
            ::unlink(
                swap.c_str());  // the version just replaced is lost, the one wanted is in place
    }
    sync_filesystem(folder);
    return {};
}

}  // namespace kvq::cores
