// The tray icon and its menu (an application indicator). Activating an entry calls the handler
// with the entry's id on the event-loop thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plumbing/result.hpp"

namespace shell {

// One menu entry; an entry with an empty id is a separator. A disabled entry is shown greyed
// and cannot be activated (a line of status). An entry with `checked` set is one of a choice,
// shown with a radio mark, filled when true.
struct TrayItem {
    std::string id;
    std::string caption;
    bool enabled = true;
    std::optional<bool> checked = std::nullopt;

    bool operator==(const TrayItem&) const = default;
};

// One picture of the tray icon: its name and its PNG (or, in AppDescription, where it is).
struct TrayIcon {
    std::string name;
    std::string png;
};

class Tray {
  public:
    using Handler = std::function<void(const std::string& id)>;

    // `icons` are the icon's pictures, the first shown at start; each is written to a private
    // runtime folder as IDENTIFIER-NAME.png, where the indicator service can read it. A problem
    // with the reason in its log on failure.
    static kvq::Result<std::unique_ptr<Tray>> create(const std::string& identifier,
                                                     const std::string& title,
                                                     const std::vector<TrayIcon>& icons,
                                                     const std::vector<TrayItem>& items,
                                                     Handler handler);
    ~Tray();

    // On the event-loop thread: an entry's new caption, and the icon's title (what the tray
    // host shows as its tooltip).
    void set_caption(const std::string& id, const std::string& caption);
    void set_title(const std::string& title);
    // Shows the picture `name` of those given to create(); `description` says what it means.
    void set_icon(const std::string& name, const std::string& description);
    // Replaces the submenu of entry `id` with `items` (their ids reach the handler as the
    // menu's own do); no items: the entry has no submenu and is greyed.
    void set_submenu(const std::string& id, const std::vector<TrayItem>& items);

    struct Impl;

  private:
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell
