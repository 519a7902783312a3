// How servers are told apart. Every server entry has a name of its own: its server file is
// NAME.json, and NAME is what `start`, `selected_server` and the connection's state take. A
// server alone on its host is named after the host, as it always was. Further servers on the same
// host are named HOST:PORT, or HOST:PORT:2, HOST:PORT:3... when that is taken too; a host never
// holds ":", so such a name is never another host's. An entry whose name is not its cleaned
// "domain" stores it as its "server" member.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plumbing/json.hpp"

namespace kvq::xray {

// What a server is matched by from one import to the next.
struct ServerKey {
    std::string address;  // the cleaned host
    std::int32_t port = 0;
    std::string name;  // the entry's key
};

// The key as one text: equal texts for equal keys.
std::string key_text(const ServerKey& key);

// Whether `stem` + ".json" is one plain file name inside the servers folder.
bool is_safe_file_stem(std::string_view stem);

// The name of a stored entry, from the value of its member: its "server" member when that is a
// text, else its cleaned domain (the file the import wrote for it).
std::string stored_server_name(const Json& value);

// The entry's own name (what the list shows) for the stored server `start` knows as `server`, in
// the configuration `config`; `server` itself when no entry has that name.
std::string listed_name(const Json& config, const std::string& server);

// Gives `entry` ({NAME: {"domain", "port"}}) the member "server" when `server_name` is not its
// cleaned domain.
void set_server_name(Json& entry, const std::string& server_name);

// A name for a server that is new on its host: HOST when no taken name is, else HOST:PORT and
// then HOST:PORT:N, the host shortened (at a character's edge) where the name would be too long
// for a file.
std::string fresh_server_name(const ServerKey& key,
                              const std::function<bool(const std::string&)>& taken);

// Names servers added beside the stored ones, which keep theirs (a link added by hand, a
// subscription imported without replacing the list).
class ServerNamer {
  public:
    // `servers`: the stored array (anything else holds no names).
    explicit ServerNamer(const Json& servers);

    // The name of a stored or earlier named server with the same key for which `same_file`
    // holds (the same link once more); otherwise a fresh name, which is then taken.
    std::string name(const ServerKey& key,
                     const std::function<bool(const std::string& name)>& same_file);

  private:
    void add(const ServerKey& key, const std::string& name);

    std::unordered_set<std::string> taken_;
    std::unordered_map<std::string, std::vector<std::string>> by_key_;
};

// The names of a list that replaces the stored entries `previous` (an array; anything else holds
// none). `repeats[i]` is the index of an earlier element that is the same link, which shares its
// name. Every other element keeps the name of a stored server it matches, each stored name going
// to one element at most, tried in three rounds over the whole list: the same host, port and
// entry name; then the same host and port; then the same host and entry name. Elements left get
// fresh names, clear of the names of stored servers that matched none unless alone on their host.
std::vector<std::string> names_for_list(const std::vector<ServerKey>& list,
                                        const std::vector<std::optional<std::size_t>>& repeats,
                                        const Json& previous);

}  // namespace kvq::xray
