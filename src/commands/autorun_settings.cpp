#include "commands/autorun_settings.hpp"

#include "autorun/connect_at_start.hpp"
#include "autorun/login_entry.hpp"
#include "autorun/refresh_schedule.hpp"
#include "config/config.hpp"

namespace kvq::commands {

Json get_autorun(AppContext&) {
    const autorun::RefreshRecord record = autorun::read_record(*Config::read_shared());
    Json answer = Json::object();
    answer["start_at_login"] = autorun::starts_at_login();
    answer["connect_at_start"] = autorun::connects_at_start();
    answer["sub_updated_at"] = record.last_success ? Json(*record.last_success) : Json(nullptr);
    answer["sub_update_hours"] = record.interval_hours;
    return answer;
}

Outcome set_start_at_login(bool on) {
    if (const Result<void> set = autorun::set_start_at_login(on); !set)
        return failure(set.problem().log);
    return answer(autorun::starts_at_login());
}

}  // namespace kvq::commands
