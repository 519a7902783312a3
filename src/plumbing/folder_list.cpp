/*
 * Splits a colon-separated list, keeping absolute entries: "/a:b::/c" gives /a and /c.
 */
#include "plumbing/folder_list.hpp"

namespace kvq {

std::vector<std::filesystem::path> absolute_folders(std::string_view list) {
    std::vector<std::filesystem::path> folders;
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        if (!entry.empty() && entry.front() == '/')
            folders.emplace_back(entry);
        // Without this case npos + 1 would wrap to 0 and the loop never end.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    return folders;
}

}  // namespace kvq
