#include "config/config.hpp"

#include <mutex>

#include "config/broken_config.hpp"
#include "config/config_cache.hpp"
#include "config/update_lock.hpp"
#include "plumbing/atomic_file.hpp"
#include "plumbing/log_texts.hpp"
#include "plumbing/logger.hpp"
#include "plumbing/state_file.hpp"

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

ConfigCache& cache() {
    static ConfigCache instance;
    return instance;
}

std::shared_ptr<const Json> null_document() {
    static const auto instance = std::make_shared<const Json>(nullptr);
    return instance;
}

// What reading config.json found.
struct FileRead {
    enum class State { Usable, Missing, Unusable, Unreadable } state;
    std::string problem;  // the log line for Unusable and Unreadable
    FileStamp stamp;
    Json document;  // Usable only
};

FileRead read_config_file(const std::filesystem::path& path) {
    FileRead read{FileRead::State::Usable, {}, {}, nullptr};
    std::string text;
    const StateFileRead file = read_state_file(path, Config::kMaxFileBytes, text);
    read.stamp = file.stamp;
    switch (file.problem) {
        case StateFileProblem::None:
            break;
        case StateFileProblem::Missing:
        case StateFileProblem::Unreadable:
            read.state = file.problem == StateFileProblem::Missing ? FileRead::State::Missing
                                                                   : FileRead::State::Unreadable;
            read.problem = "Could not read config: " + describe(file, Config::kMaxFileBytes);
            return read;
        default:
            read.state = FileRead::State::Unusable;
            read.problem = "Could not use config: it is " + describe(file, Config::kMaxFileBytes);
            return read;
    }
    Result<Json> parsed = parse_json(text);
    if (parsed)
        read.document = std::move(*parsed);
    if (!parsed) {
        read.state = FileRead::State::Unusable;
        read.problem = log_texts::config::kNotParsed + parsed.problem().log;
    } else if (!read.document.is_object()) {
        read.state = FileRead::State::Unusable;
        read.problem = "Could not use config: its value is not a JSON object";
    }
    return read;
}

// The document `text` holds when the reader would take it: no larger than the reader reads, JSON,
// an object. Anything else would be moved aside at the next read, and the user signed out.
std::optional<Json> readable_document(std::string_view text, std::string& error) {
    if (text.size() > Config::kMaxFileBytes) {
        StateFileRead too_large;
        too_large.problem = StateFileProblem::TooLarge;
        error = "it would be " + describe(too_large, Config::kMaxFileBytes);
        return std::nullopt;
    }
    Result<Json> parsed = parse_json(text);
    if (!parsed) {
        error = "the text is not JSON: " + parsed.problem().log;
        return std::nullopt;
    }
    Json& document = *parsed;
    if (!document.is_object()) {
        error = "its value is not a JSON object";
        return std::nullopt;
    }
    return document;
}

// Writes `text` (the update lock held) and remembers the document it holds as the file's. A text
// the reader would refuse is not written: the file stays as it was.
bool store_text(const std::filesystem::path& path, std::string_view text, std::string& error) {
    // Parsed rather than kept as given: the file holds what the compact form made of it.
    std::optional<Json> document = readable_document(text, error);
    if (!document)
        return false;
    FileStamp stamp;
    if (const Result<void> written = replace_file(path, text, Durability::Synced, &stamp);
        !written) {
        error = written.problem().log;
        cache().forget();
        return false;
    }
    cache().remember_written(path, stamp, std::make_shared<const Json>(std::move(*document)));
    return true;
}

std::shared_ptr<const Json> store_default(const std::filesystem::path& path) {
    static const auto document = std::make_shared<const Json>(Json::parse(Config::kDefaultText));
    std::string reason;
    if (!store_text(path, Config::kDefaultText, reason)) {
        log::error(log_texts::config::kDefaultNotWritten + reason);
    } else {
        log::info(log_texts::config::kDefaultWritten);
    }
    return document;
}

// The update lock held: a missing file gets the default text; one that cannot be used is moved
// aside first, so that nothing the user had is written over. A file that cannot be moved is
// left alone and reads as null.
std::shared_ptr<const Json> repair(const std::filesystem::path& path, const FileRead& read) {
    if (read.state == FileRead::State::Unusable) {
        log::error(read.problem);
        const Result<AsideFile> moved = move_aside(path);
        if (!moved) {
            log::error("Could not move config aside: " + moved.problem().log);
            return null_document();
        }
        log::error("Moved the config that could not be used to " +
                   kvq::quoted(moved->path.string()));
        if (!moved->warning.empty())
            log::error("ERROR: " + moved->warning);
        note_moved_aside(moved->path);
    }
    return store_default(path);
}

std::shared_ptr<const Json> load(const std::filesystem::path& path) {
    FileRead read = read_config_file(path);
    switch (read.state) {
        case FileRead::State::Usable: {
            auto document = std::make_shared<const Json>(std::move(read.document));
            cache().remember_read(path, read.stamp, document);
            return document;
        }
        case FileRead::State::Unreadable:
            log::error(read.problem);
            return null_document();
        default:
            break;
    }
    if (UpdateLock::held_by_this_thread())
        return repair(path, read);
    // Another thread or process may be repairing it too: read again under the lock.
    UpdateLock lock(path);
    if (!lock.locked())
        return null_document();  // repairing without the lock could move aside a good file
    return load(path);
}

bool write_logged(const std::filesystem::path& path, std::string_view text) {
    log::info(log_texts::config::kWriting + kvq::quoted(path.string()));
    std::string error;
    if (!store_text(path, text, error)) {
        log::error(log_texts::config::kWriteFailed + error);
        return false;
    }
    log::info(log_texts::config::kWritten);
    return true;
}

std::shared_ptr<const Json> current_document(const std::filesystem::path& path) {
    log::info(log_texts::config::kReading + kvq::quoted(path.string()));
    std::shared_ptr<const Json> document;
    if (const auto stamp = stamp_of(path))
        document = cache().find(path, *stamp);
    if (!document)
        document = load(path);
    if (document->is_object())
        log::info(log_texts::config::kRead);
    return document;
}

}  // namespace

const std::string_view Config::kDefaultText =
    "{\n\t\"sub\":\"\",\n\t\"selected_server\": \"\",\n\t\"servers\":[],\n\t\"manual_servers\":[],"
    "\n\t\"tun\":false\n,\n\t\"clash\":false,\n\n\t\"new\":true\n,\n\n\t\"auto_support\":false\n}";

void Config::initialize(const std::filesystem::path& path) {
    ConfigPath& c = config_path();
    std::lock_guard lock(c.mutex);
    c.path = path;
    cache().forget();
    kvq::take_moved_aside();  // a notice about another folder's file is no longer true
}

std::filesystem::path Config::path() {
    ConfigPath& c = config_path();
    std::lock_guard lock(c.mutex);
    return c.path;
}

Json Config::read() {
    return *read_shared();
}

std::shared_ptr<const Json> Config::read_shared() {
    return current_document(path());
}

void Config::write(std::string_view text) {
    const std::filesystem::path file = path();
    UpdateLock lock(file);
    if (!lock.locked())
        throw ConfigLockError("Could not lock the configuration: nothing was changed");
    write_logged(file, text);
}

void Config::update(const std::function<void(Json&)>& change) {
    update_if([&change](Json& document) {
        change(document);
        return true;
    });
}

bool Config::update_if(const std::function<bool(Json&)>& change) {
    const std::filesystem::path file = path();
    UpdateLock lock(file);
    if (!lock.locked())
        throw ConfigLockError("Could not lock the configuration: nothing was changed");
    const std::shared_ptr<const Json> current = current_document(file);
    if (!current->is_object())
        return false;  // the file is there but out of reach: leave it as it is
    Json document = *current;
    return change(document) && write_logged(file, compact(document));
}

std::optional<std::filesystem::path> Config::take_moved_aside() {
    return kvq::take_moved_aside();
}

}  // namespace kvq
