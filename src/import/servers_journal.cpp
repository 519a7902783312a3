#include "import/servers_journal.hpp"

namespace kvq::xray {

std::string journal_text(const ServersJournal& journal) {
    Json manual = Json::object();
    for (const auto& [link, entry] : journal.list.manual)
        manual[link] = entry;
    return compact(Json{{"device", journal.device},
                        {"inode", journal.inode},
                        {"manual", manual},
                        {"servers", journal.list.entries},
                        {"sub", journal.list.sub}});
}

Result<ServersJournal> parse_journal(std::string_view text) {
    const Result<Json> parsed = parse_json(text);
    if (!parsed)
        return fail({}, "not JSON: " + parsed.problem().log);
    const Json& json = *parsed;
    const Json device = member(json, "device"), inode = member(json, "inode");
    const Json manual = member(json, "manual"), servers = member(json, "servers");
    const Json sub = member(json, "sub");
    if (!device.is_number_unsigned() || !inode.is_number_unsigned() || !manual.is_object() ||
        !servers.is_array() || !sub.is_string())
        return fail({}, "not a journal");
    ServersJournal journal{device.get<std::uint64_t>(), inode.get<std::uint64_t>(), {}};
    journal.list.entries = servers.get<std::vector<Json>>();
    for (const auto& [link, entry] : manual.items())
        journal.list.manual[link] = entry;
    journal.list.sub = sub.get<std::string>();
    return journal;
}

}  // namespace kvq::xray
