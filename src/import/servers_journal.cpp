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

std::optional<ServersJournal> parse_journal(std::string_view text, std::string& why) {
    const Result<Json> parsed = parse_json(text);
    if (!parsed) {
        why = "not JSON: " + parsed.problem().log;
        return std::nullopt;
    }
    const Json& json = *parsed;
    const Json device = member(json, "device"), inode = member(json, "inode");
    const Json manual = member(json, "manual"), servers = member(json, "servers");
    const Json sub = member(json, "sub");
    if (!device.is_number_unsigned() || !inode.is_number_unsigned() || !manual.is_object() ||
        !servers.is_array() || !sub.is_string()) {
        why = "not a journal";
        return std::nullopt;
    }
    ServersJournal journal{device.get<std::uint64_t>(), inode.get<std::uint64_t>(), {}};
    journal.list.entries = servers.get<std::vector<Json>>();
    for (const auto& [link, entry] : manual.items())
        journal.list.manual[link] = entry;
    journal.list.sub = sub.get<std::string>();
    return journal;
}

}  // namespace kvq::xray
