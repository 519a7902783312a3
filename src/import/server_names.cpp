#include "import/server_names.hpp"

#include <climits>
#include <deque>

#include "import/share_link.hpp"

namespace kvq::xray {
namespace {

constexpr std::string_view kServerFileSuffix = ".json";
constexpr std::string_view kNameMember = "server";

// The keys of the three matching rounds, as one text each.
std::string host_port_name(const ServerKey& key) {
    return key.address + '\0' + std::to_string(key.port) + '\0' + key.name;
}
std::string host_port(const ServerKey& key) {
    return key.address + '\0' + std::to_string(key.port);
}
std::string host_name(const ServerKey& key) {
    return key.address + '\0' + '\0' + key.name;
}

// `address` cut to at most `size` bytes, never inside a UTF-8 sequence.
std::string shortened(const std::string& address, std::size_t size) {
    if (address.size() <= size)
        return address;
    while (size > 0 && (static_cast<unsigned char>(address[size]) & 0xC0) == 0x80)
        --size;
    return address.substr(0, size);
}

// Whether `name` can be the name of a server on `address`: the host itself, or a name with a
// suffix whose part before the first ":" begins the host (which a shortened name does).
bool names_a_server_on(const std::string& name, const std::string& address) {
    if (name == address)
        return true;
    const auto colon = name.find(':');
    return colon != std::string::npos && colon > 0 && is_safe_file_stem(name) &&
           std::string_view(address).starts_with(std::string_view(name).substr(0, colon));
}

struct StoredServer {
    ServerKey key;
    std::string name;
};

// The key and name of an element of `servers`; nothing for one that names no file.
std::optional<StoredServer> stored_server(const Json& element) {
    if (!element.is_object() || element.empty())
        return std::nullopt;
    const auto first = element.begin();
    const Json domain = member(first.value(), "domain");
    if (!domain.is_string())
        return std::nullopt;
    StoredServer stored;
    stored.key.address = clean(domain.get_ref<const std::string&>());
    const Json port = member(first.value(), "port");
    if (port.is_number_integer() && port.get<std::int64_t>() >= INT32_MIN &&
        port.get<std::int64_t>() <= INT32_MAX)
        stored.key.port = static_cast<std::int32_t>(port.get<std::int64_t>());
    stored.key.name = first.key();
    stored.name = stored_server_name(first.value());
    return stored;
}

}  // namespace

std::string key_text(const ServerKey& key) {
    return host_port_name(key);
}

bool is_safe_file_stem(std::string_view stem) {
    return !stem.empty() && stem != "." && stem != ".." &&
           stem.size() + kServerFileSuffix.size() <= NAME_MAX &&
           stem.find('/') == std::string_view::npos && stem.find('\0') == std::string_view::npos;
}

std::string stored_server_name(const Json& value) {
    const Json own = member(value, kNameMember.data());
    if (own.is_string())
        return own.get<std::string>();
    const Json domain = member(value, "domain");
    return domain.is_string() ? clean(domain.get_ref<const std::string&>()) : unquoted_text(domain);
}

std::string listed_name(const Json& config, const std::string& server) {
    const Json servers = member(config, "servers");
    if (!servers.is_array())
        return server;
    for (const Json& entry : servers) {
        if (!entry.is_object() || entry.size() != 1)
            continue;
        const auto only = entry.begin();
        if (stored_server_name(only.value()) == server)
            return only.key();
    }
    return server;
}

void set_server_name(Json& entry, const std::string& server_name) {
    if (!entry.is_object() || entry.empty())
        return;
    Json& value = entry.begin().value();
    if (stored_server_name(value) != server_name)
        value[kNameMember.data()] = server_name;
}

std::string fresh_server_name(const ServerKey& key,
                              const std::function<bool(const std::string&)>& taken) {
    if (!taken(key.address))
        return key.address;
    const std::string port = ":" + std::to_string(key.port);
    for (unsigned count = 1;; ++count) {
        const std::string suffix = count == 1 ? port : port + ":" + std::to_string(count);
        const std::size_t room = NAME_MAX - kServerFileSuffix.size() - suffix.size();
        std::string name = shortened(key.address, room) + suffix;
        if (!taken(name))
            return name;
    }
}

ServerNamer::ServerNamer(const Json& servers) {
    if (!servers.is_array())
        return;
    for (const Json& element : servers) {
        if (auto stored = stored_server(element))
            add(stored->key, stored->name);
    }
}

void ServerNamer::add(const ServerKey& key, const std::string& name) {
    taken_.insert(name);
    by_key_[host_port_name(key)].push_back(name);
}

std::string ServerNamer::name(const ServerKey& key,
                              const std::function<bool(const std::string&)>& same_file) {
    const auto same_key = by_key_.find(host_port_name(key));
    if (same_key != by_key_.end()) {
        for (const std::string& name : same_key->second) {
            if (names_a_server_on(name, key.address) && same_file(name))
                return name;
        }
    }
    std::string name =
        fresh_server_name(key, [this](const std::string& n) { return taken_.contains(n); });
    add(key, name);
    return name;
}

std::vector<std::string> names_for_list(const std::vector<ServerKey>& list,
                                        const std::vector<std::optional<std::size_t>>& repeats,
                                        const Json& previous) {
    std::vector<StoredServer> stored;
    if (previous.is_array()) {
        for (const Json& element : previous) {
            if (auto server = stored_server(element))
                stored.push_back(std::move(*server));
        }
    }
    std::vector<std::string> names(list.size());
    std::unordered_set<std::string> taken;
    std::vector<bool> claimed(stored.size(), false);
    const auto wanted = [&](std::size_t i) { return names[i].empty() && !repeats[i]; };

    using KeyText = std::string (*)(const ServerKey&);
    for (KeyText key_text : {KeyText(host_port_name), KeyText(host_port), KeyText(host_name)}) {
        std::unordered_map<std::string, std::deque<std::size_t>> unclaimed;
        for (std::size_t s = 0; s < stored.size(); ++s) {
            if (!claimed[s])
                unclaimed[key_text(stored[s].key)].push_back(s);
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!wanted(i))
                continue;
            const auto found = unclaimed.find(key_text(list[i]));
            if (found == unclaimed.end())
                continue;
            // A stored name goes once; one taken already, or not of this host, is passed over.
            auto& candidates = found->second;
            while (!candidates.empty()) {
                const std::size_t s = candidates.front();
                candidates.pop_front();
                const std::string& name = stored[s].name;
                if (claimed[s] || taken.contains(name) || !names_a_server_on(name, list[i].address))
                    continue;
                claimed[s] = true;
                taken.insert(name);
                names[i] = name;
                break;
            }
        }
    }
    // A server new on a host with others keeps clear of the names of servers that left, so a
    // pick or a connection of one that left never lands on another; one alone on its host is
    // named after the host, as always.
    std::unordered_set<std::string> left;
    for (std::size_t s = 0; s < stored.size(); ++s) {
        if (!claimed[s])
            left.insert(stored[s].name);
    }
    std::unordered_map<std::string, std::size_t> on_host;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!repeats[i])
            ++on_host[list[i].address];
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!wanted(i))
            continue;
        const bool alone = on_host[list[i].address] == 1;
        names[i] = fresh_server_name(list[i], [&](const std::string& name) {
            return taken.contains(name) || (!alone && left.contains(name));
        });
        taken.insert(names[i]);
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (repeats[i])
            names[i] = names[*repeats[i]];
    }
    return names;
}

}  // namespace kvq::xray
