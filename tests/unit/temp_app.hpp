// A throw-away data folder with start-up run on it, and the context start-up built there.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "plumbing/logger.hpp"

namespace kvq::testing {

// The names of the entries of `folder`, in the order the folder lists them.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

// The context the test's commands run on: the one start-up built last.
inline kvq::AppContext*& current_context() {
    static kvq::AppContext* context = nullptr;
    return context;
}

class TempApp {
  public:
    TempApp() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvq-unit-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
        kvq::SetupError failure;
        context_ = kvq::setup(failure);
        if (!context_)
            throw std::runtime_error(failure.message);
        current_context() = context_.get();
    }
    ~TempApp() {
        current_context() = nullptr;
        context_.reset();
        kvq::log::close();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempApp(const TempApp&) = delete;
    TempApp& operator=(const TempApp&) = delete;

    kvq::AppContext& context() { return *context_; }

    std::filesystem::path dir() const { return root_ / "com.kvq.dev"; }
    std::filesystem::path config_path() const { return dir() / "config.json"; }

    std::string config_text() const { return slurp(config_path()); }
    void write_config(const std::string& text) const {
        std::ofstream(config_path(), std::ios::binary | std::ios::trunc) << text;
    }
    std::string log_text() const { return slurp(dir() / kvq::day_log_name()); }

    static std::string slurp(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::filesystem::path root_;
    std::unique_ptr<kvq::AppContext> context_;
};

}  // namespace kvq::testing
