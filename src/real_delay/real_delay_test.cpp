/*
 * Runs one test over the configured servers and reports it as it goes. test_real_delays turns the
 * configuration into targets and hands them to measure; each delay that comes back is stored in
 * the shared LastDelays and then sent out as an event. At the end the server list is annotated
 * from that same store, so a delay reaches its record when the name it was put under equals the
 * record's record_name.
 */
#include "real_delay/real_delay_test.hpp"

#include "config/config.hpp"
#include "plumbing/logger.hpp"
#include "servers/server_list.hpp"
#include "service_endpoints.hpp"

namespace kvq::real_delay {
namespace {

Json delay_value(const Delay& delay) {
    return delay ? Json(*delay) : Json(nullptr);
}

Json progress(bool running, std::size_t done, std::size_t total) {
    return {{"running", running}, {"done", done}, {"total", total}};
}

}  // namespace

LastDelays& LastDelays::shared() {
    static LastDelays delays;
    return delays;
}

void LastDelays::put(const std::string& server, Delay delay) {
    std::lock_guard lock(mutex_);
    // No answer is stored as well, and takes the place of an earlier delay.
    delays_[server] = delay;
}

void LastDelays::annotate(Json& list) const {
    if (!list.is_array())
        return;
    std::lock_guard lock(mutex_);
    for (Json& record : list) {
        const auto found = delays_.find(record_name(record));
        if (record.is_object() && found != delays_.end())
            record["real_delay"] = delay_value(found->second);
    }
}

std::string record_name(const Json& record) {
    for (const char* key : {"server", "domain"}) {
        const Json name = member(record, key);
        // A "server" member that is not a string is passed over for "domain"; with neither, the
        // name is empty.
        if (name.is_string())
            return name.get<std::string>();
    }
    return {};
}

Result<Json> test_real_delays(const Places& places, const events::Channel& events) {
    static std::mutex one_run;
    // Held until the function returns, so the final list is also built before another run can
    // begin.
    std::unique_lock running(one_run, std::try_to_lock);
    if (!running.owns_lock())
        return fail(std::string("A real-delay test is running already"));

    std::vector<Target> targets;
    for (const Server& record : servers::configured_servers()) {
        if (record.domain == service::kInfoEntryDomain)
            continue;  // an information entry, not a server
        const std::string name = record.server_name.empty() ? record.domain : record.server_name;
        targets.push_back({name, places.servers_dir / (name + ".json")});
    }
    const Run run{places.running_file, places.cgroup, cores::CoreLocator(places.cores_dir),
                  places.check_address, read_settings(*Config::read_shared())};
    log::info("Measuring the real delays of " + std::to_string(targets.size()) + " servers");
    // A plain counter is enough, because measure calls the lambda below under its own lock, one
    // call at a time.
    std::size_t done = 0;
    events.emit(kEvent, progress(true, 0, targets.size()));
    const Result<void> measured = measure(targets, run, [&](std::size_t index, Delay delay) {
        // Stored before the event goes out, so whoever looks the delay up on hearing the event
        // finds it there.
        LastDelays::shared().put(targets[index].server, delay);
        Json news = progress(true, ++done, targets.size());
        news["server"] = targets[index].server;
        news["delay_ms"] = delay_value(delay);
        events.emit(kEvent, news);
    });
    // Sent before the result is looked at, so that a run that failed is reported as ended too,
    // with `done` at what was reached.
    events.emit(kEvent, progress(false, done, targets.size()));
    if (!measured) {
        log::error("ERROR: The real delays could not be measured: " + measured.problem().sentence);
        return measured.problem();
    }
    Json list = servers::server_list();
    LastDelays::shared().annotate(list);
    return list;
}

}  // namespace kvq::real_delay
