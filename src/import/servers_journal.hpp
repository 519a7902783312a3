// The text of the servers swap's journal (servers.swap.json): which folder was staged and what
// config.json must say once it is live. Read back at start-up after a crash, so whatever a
// damaged file holds is refused, never trusted in part.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumbing/json.hpp"

namespace kvq::xray {

// What a staged servers folder holds and what config.json must say once it is live.
struct StagedList {
    std::vector<Json> entries;           // the subscription's servers, in order
    std::map<std::string, Json> manual;  // manual link -> its entry, for the links staged
    std::string sub;                     // stored as `sub`
};

struct ServersJournal {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;  // of the staged folder: once it is live, the swap has happened
    StagedList list;
};

// The journal's compact JSON text.
std::string journal_text(const ServersJournal& journal);

// The journal `text` records; a problem, with why in words for the log, when it is not one.
Result<ServersJournal> parse_journal(std::string_view text);

}  // namespace kvq::xray
