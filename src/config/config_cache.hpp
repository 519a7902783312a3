// The last configuration document this process read or wrote, with the stamp of the file it
// came from: a read whose file still has that stamp needs no reading and parsing.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "plumbing/file_stamp.hpp"
#include "plumbing/json.hpp"

namespace kvq {

class ConfigCache {
  public:
    // The document remembered for `path`, when the file there still has the remembered stamp.
    std::shared_ptr<const Json> find(const std::filesystem::path& path, const FileStamp& now);

    // A document just read from `path`. A file modified moments ago might still be changed in
    // place without its stamp showing it (the clock behind modification times ticks coarsely),
    // so such a document is not remembered: the next read reads again.
    void remember_read(const std::filesystem::path& path, const FileStamp& stamp,
                       std::shared_ptr<const Json> document);

    // A document this process has just written to `path`, as a new file of its own.
    void remember_written(const std::filesystem::path& path, const FileStamp& stamp,
                          std::shared_ptr<const Json> document);

    void forget();

  private:
    void remember(const std::filesystem::path& path, const FileStamp& stamp,
                  std::shared_ptr<const Json> document);

    std::mutex mutex_;
    std::filesystem::path path_;
    FileStamp stamp_;
    std::shared_ptr<const Json> document_;
};

}  // namespace kvq
