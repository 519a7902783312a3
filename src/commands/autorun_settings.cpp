#include "commands/autorun_settings.hpp"

#include "autorun/refresh_schedule.hpp"
#include "config/config.hpp"

namespace kvq::commands {

Json get_autorun(AppContext&) {
    const autorun::RefreshRecord record = autorun::read_record(*Config::read_shared());
    Json answer = Json::object();
    answer["sub_updated_at"] = record.last_success ? Json(*record.last_success) : Json(nullptr);
    answer["sub_update_hours"] = record.interval_hours;
    return answer;
}

}  // namespace kvq::commands
