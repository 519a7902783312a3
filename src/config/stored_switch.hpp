// A user's on/off switch kept in config.json: one key holding true or false, read with its
// default when it holds anything else (or nothing), and set with a log line saying so.
#pragma once

#include "plumbing/json.hpp"

namespace kvq {

struct StoredSwitch {
    const char* key;
    // On by default: only false switches it off. Off by default: only true switches it on.
    bool on_by_default;
    const char* switched_on_line;
    const char* switched_off_line;

    // Whether `config` (a whole config.json document) has it on.
    bool on_in(const Json& config) const;
    // Whether the stored configuration has it on.
    bool on() const;
    // Stores `on` and logs the line that says so.
    void set(bool on) const;
};

}  // namespace kvq
