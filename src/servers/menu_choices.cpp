#include "servers/menu_choices.hpp"

#include <algorithm>
#include <tuple>

namespace kvq::servers {
namespace {

// Lower is better: a real delay, then a TCP delay, then nothing measured, then a failure.
enum class Measure { RealDelay, TcpDelay, Unmeasured, Failed };

struct Ranked {
    MenuChoice choice;
    Measure measure;
    std::int64_t delay;  // milliseconds, for the two measured kinds
};

// The name `start` knows a record by: its "server", else its domain.
std::string start_name(const Json& record) {
    const Json server = member(record, "server");
    const Json domain = member(record, "domain");
    return server.is_string()   ? server.get<std::string>()
           : domain.is_string() ? domain.get<std::string>()
                                : std::string();
}

Ranked ranked(const Json& record) {
    Ranked entry{{start_name(record), {}}, Measure::Unmeasured, 0};
    const Json name = member(record, "name");
    entry.choice.label = name.is_string() ? name.get<std::string>() : entry.choice.server;
    if (member(record, "server").is_string())
        entry.choice.label += " (" + entry.choice.server + ")";

    const auto real = record.find("real_delay");
    const Json speed = member(record, "speed");
    if (real != record.end() && real->is_number_integer() && real->get<std::int64_t>() > 0)
        entry = {entry.choice, Measure::RealDelay, real->get<std::int64_t>()};
    else if (real != record.end() && real->is_null())
        entry.measure = Measure::Failed;  // it did not carry a request through
    else if (speed.is_number_integer() && speed.get<std::int64_t>() > 0)
        entry = {entry.choice, Measure::TcpDelay, speed.get<std::int64_t>()};
    else if (speed.is_number_integer() && speed.get<std::int64_t>() < 0)
        entry.measure = Measure::Failed;
    return entry;
}

bool faster(const Ranked& a, const Ranked& b) {
    return std::tie(a.measure, a.delay, a.choice.label) <
           std::tie(b.measure, b.delay, b.choice.label);
}

bool measured(const Ranked& entry) {
    return entry.measure == Measure::RealDelay || entry.measure == Measure::TcpDelay;
}

}  // namespace

std::vector<MenuChoice> menu_choices(const Json& list, const std::string& keep, std::size_t fastest,
                                     std::size_t limit) {
    std::vector<Ranked> all;
    if (list.is_array())
        for (const Json& record : list)
            if (record.is_object() && !start_name(record).empty())
                all.push_back(ranked(record));
    std::stable_sort(all.begin(), all.end(), faster);

    // The fastest measured ones lead; the others follow by name, those that failed last.
    const auto lead = std::min<std::size_t>(
        {fastest, limit, std::size_t(std::count_if(all.begin(), all.end(), measured))});
    std::stable_sort(all.begin() + std::ptrdiff_t(lead), all.end(),
                     [](const Ranked& a, const Ranked& b) {
                         const bool a_failed = a.measure == Measure::Failed;
                         const bool b_failed = b.measure == Measure::Failed;
                         return std::tie(a_failed, a.choice.label, a.choice.server) <
                                std::tie(b_failed, b.choice.label, b.choice.server);
                     });

    std::vector<MenuChoice> choices;
    for (std::size_t i = 0; i < all.size() && i < limit; ++i)
        choices.push_back(all[i].choice);
    const auto kept = [&](const MenuChoice& c) { return c.server == keep; };
    if (!keep.empty() && std::none_of(choices.begin(), choices.end(), kept)) {
        const auto found =
            std::find_if(all.begin(), all.end(), [&](const Ranked& r) { return kept(r.choice); });
        if (found != all.end()) {
            if (choices.size() == limit && !choices.empty())
                choices.pop_back();
            choices.push_back(found->choice);
        }
    }
    return choices;
}

}  // namespace kvq::servers
