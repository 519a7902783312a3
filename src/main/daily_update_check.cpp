#include "main/daily_update_check.hpp"

#include "update/update_check.hpp"

namespace kvq::desktop {

DailyUpdateCheck::DailyUpdateCheck(AppContext& context, std::chrono::milliseconds period)
    : worker_("The daily update check", {period, period}, [&context, period] {
          update::check_update_required(context.events);
          return period;
      }) {}

}  // namespace kvq::desktop
