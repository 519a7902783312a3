// The tray icon and its menu (an application indicator). Activating an entry calls the handler
// with the entry's id on the event-loop thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell {

// One menu entry; an entry with an empty id is a separator.
struct TrayItem {
    std::string id;
    std::string caption;
};

class Tray {
  public:
    using Handler = std::function<void(const std::string& id)>;

    // `icon_png` is the icon picture; it is written to a private runtime folder, where the
    // indicator service can read it. Returns nothing and sets `error` on failure.
    static std::unique_ptr<Tray> create(const std::string& identifier, const std::string& title,
                                        const std::string& icon_png,
                                        const std::vector<TrayItem>& items, Handler handler,
                                        std::string& error);
    ~Tray();

    struct Impl;

  private:
    explicit Tray(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell
