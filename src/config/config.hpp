// The configuration store over config.json: whole-file reads and writes, and exclusive updates.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace kvq {

class Config {
  public:
    // The 144-byte text stored when config.json is missing or unreadable.
    static const std::string_view kDefaultText;

    // Records the path of config.json; touches no file.
    static void initialize(const std::filesystem::path& path);
    static std::filesystem::path path();

    // The whole file as a document; never fails. The default document (stored) when there is no
    // file; null when the text is not JSON or the file cannot be read.
    static Json read();

    // Replaces the file's content with `text`; failures are only logged.
    static void write(std::string_view text);

    // Read, change, write as one step: updates never lose each other's changes. A document that
    // is not an object (null, an array, ...) is replaced by an empty object before `change` runs.
    // A file that cannot be read is left alone: `change` does not run and nothing is written.
    static void update(const std::function<void(Json&)>& change);

    // As update, but writes only when `change` returns true.
    static void update_if(const std::function<bool(Json&)>& change);
};

}  // namespace kvq
