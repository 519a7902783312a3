#include "config/config.hpp"

#include <mutex>
#include <optional>

#include "core/atomic_file.hpp"
#include "core/logger.hpp"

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

// The file's text; the default text (stored) when there is no file; nothing when the file is
// there but cannot be read (no descriptor left, no permission, an I/O error): defaults written
// then would replace settings that are only out of reach for the moment.
std::optional<std::string> load_text(const std::filesystem::path& path) {
    std::string text;
    std::error_code error;
    if (read_file(path, text, error))
        return text;
    if (error != std::errc::no_such_file_or_directory) {
        log::error("Could not read config: " + error.message());
        return std::nullopt;
    }
    std::string reason;
    if (!replace_file(path, Config::kDefaultText, reason)) {
        log::error("Could not write default config into config: " + reason);
    } else {
        log::info("Wrote all to config file");
    }
    return std::string(Config::kDefaultText);
}

struct Loaded {
    bool readable = false;
    Json document;  // null when unreadable or not JSON
};

Loaded load_document() {
    ConfigPath& c = config_path();
    std::lock_guard lock(c.mutex);
    log::info("Reading " + kvq::quoted(c.path.string()));
    const std::optional<std::string> text = load_text(c.path);
    if (!text)
        return {};
    Loaded loaded{true, nullptr};
    std::string error;
    if (!parse_json(*text, loaded.document, error)) {
        log::error("Could not parse config: " + error);
        loaded.document = nullptr;
        return loaded;
    }
    log::info("Successfully read config");
    return loaded;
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
    return load_document().document;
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
    Loaded loaded = load_document();
    if (!loaded.readable)
        return;  // the file is still there: leave it as it is
    Json& document = loaded.document;
    if (!document.is_object())
        document = Json::object();
    if (change(document))
        write(compact(document));
}

}  // namespace kvq
