// Letting a hidden window's web view go, so that no web process is kept for a window nobody
// sees, and what the view made again when the window is shown finds of the one before: the
// address its page was at, the state the page asked to keep, and the events sent meanwhile.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace shell {

// What a window keeps of its released view, until its next page takes it.
struct ViewMemory {
    std::string uri;                             // where the page was; empty: the window's own
    nlohmann::json state = nullptr;              // what the page asked to keep, or null
    std::map<std::string, nlohmann::json> held;  // the latest event of each type, undelivered
    bool holding = false;  // from the release until the next page takes what was kept

    // {"state": the kept state or null, "events": [{"type", "detail"}...]}; forgets them all
    // and lets later events through.
    nlohmann::json take();
};

// Asks the page in `view` for the state it keeps, through the function the page may define as
// window.<bridge_name>SaveState, and calls `done` with it (null when the page keeps none).
void ask_page_state(WebKitWebView* view, const std::string& bridge_name,
                    std::function<void(nlohmann::json)> done);

// One timer on the event-loop thread: arm() replaces the run it had, disarm() cancels it.
class ReleaseTimer {
  public:
    ~ReleaseTimer();
    void arm(unsigned seconds, std::function<void()> run);
    void disarm();

  private:
    guint source_ = 0;
    std::function<void()> run_;
};

}  // namespace shell
