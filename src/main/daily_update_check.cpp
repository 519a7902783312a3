#include "main/daily_update_check.hpp"

#include "commands/update_check.hpp"

namespace kvq::desktop {

DailyUpdateCheck::DailyUpdateCheck(AppContext& context, std::chrono::milliseconds period)
    : worker_("The daily update check", {period, period}, [&context, period] {
          commands::check_update_required(context);
          return period;
      }) {}

}  // namespace kvq::desktop
