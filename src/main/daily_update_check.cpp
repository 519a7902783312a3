#include "main/daily_update_check.hpp"

#include <chrono>

#include "commands/update_check.hpp"

namespace kvq::desktop {
namespace {

constexpr std::chrono::hours kPeriod{24};

}  // namespace

DailyUpdateCheck::DailyUpdateCheck(AppContext& context)
    : thread_([this, &context] { run(context); }) {}

DailyUpdateCheck::~DailyUpdateCheck() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DailyUpdateCheck::run(AppContext& context) {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, kPeriod, [this] { return stopping_; })) {
        lock.unlock();
        commands::check_update_required(context);
        lock.lock();
    }
}

}  // namespace kvq::desktop
