#include "config/config.hpp"

#include <mutex>

#include "core/atomic_file.hpp"
#include "core/logger.hpp"
#include "core/text.hpp"

namespace kvq {
namespace {

struct ConfigPath {
    std::mutex mutex;
    std::filesystem::path path;
};

ConfigPath& config_path() {
    static ConfigPath instance;
    return instance;
}

// Held from the read to the write of an update, so concurrent updates cannot interleave.
std::mutex& update_mutex() {
    static std::mutex instance;
    return instance;
}

std::string load_text(const std::filesystem::path& path) {
    std::string text, error;
    if (read_file(path, text, error) && is_valid_utf8(text))
        return text;
    if (!replace_file(path, Config::kDefaultText, error)) {
        log::error("Could not write default config into config: " + error);
    } else {
        log::info("Wrote all to config file");
    }
    return std::string(Config::kDefaultText);
}

}  // namespace

const std::string_view Config::kDefaultText =
    "{\n\t\"sub\":\"\",\n\t\"selected_server\": \"\",\n\t\"servers\":[],\n\t\"manual_servers\":[],"
    "\n\t\"tun\":false\n,\n\t\"clash\":false,\n\n\t\"new\":true\n,\n\n\t\"auto_support\":false\n}";

void Config::initialize(const std::filesystem::path& path) {
    ConfigPath& c = config_path();
    std::lock_guard lock(c.mutex);
    c.path = path;
}

std::filesystem::path Config::path() {
    ConfigPath& c = config_path();
    std::lock_guard lock(c.mutex);
    return c.path;
}

Json Config::read() {
    ConfigPath& c = config_path();
    std::lock_guard lock(c.mutex);
    log::info("Reading " + kvq::quoted(c.path.string()));
    const std::string text = load_text(c.path);
    Json document;
    std::string error;
    if (!parse_json(text, document, error)) {
        log::error("Could not parse config: " + error);
        return nullptr;
    }
    log::info("Successfully read config");
    return document;
}

void Config::write(std::string_view text) {
    ConfigPath& c = config_path();
    {
        std::lock_guard lock(c.mutex);
        log::info("Writing " + kvq::quoted(c.path.string()));
    }
    std::lock_guard lock(c.mutex);
    std::string error;
    if (!replace_file(c.path, text, error)) {
        log::error("Could not write to config: " + error);
    } else {
        log::info("Successfully wrote to config");
    }
}

void Config::update(const std::function<void(Json&)>& change) {
    update_if([&change](Json& document) {
        change(document);
        return true;
    });
}

void Config::update_if(const std::function<bool(Json&)>& change) {
    std::lock_guard lock(update_mutex());
    Json document = read();
    if (!document.is_object())
        document = Json::object();
    if (change(document))
        write(compact(document));
}

}  // namespace kvq
