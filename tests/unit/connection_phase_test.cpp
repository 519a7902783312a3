// The connection's named states: what each lets the network do, where a lost core leads, and the
// kill switch's restart schedule.
#include <gtest/gtest.h>

#include "connection/phase.hpp"

using namespace kvq::connection;
using namespace std::chrono_literals;

TEST(ConnectionPhase, EachStateSaysWhatTheNetworkAllows) {
    struct Case {
        Phase phase;
        bool system_wide, kill_switch;
        bool proxy_ours;
        Table table;
    };
    const Case cases[] = {
        {Phase::Off, true, true, false, Table::None},
        {Phase::Connecting, true, true, false, Table::None},
        {Phase::Serving, false, false, true, Table::None},
        {Phase::Serving, true, true, true, Table::Redirect},
        // between two cores on the same ports nothing is put back or turned off...
        {Phase::Switching, true, false, true, Table::Redirect},
        {Phase::Switching, false, true, true, Table::None},
        // ...and with the kill switch nothing goes direct meanwhile either
        {Phase::Switching, true, true, true, Table::Block},
        {Phase::Lost, true, true, false, Table::None},
        // the kill switch: nothing direct, and the desktop still pointed at the coming core
        {Phase::Blocked, true, true, true, Table::Block},
    };
    for (const auto& c : cases) {
        const Allows allowed = allows(c.phase, c.system_wide, c.kill_switch);
        EXPECT_EQ(allowed.desktop_proxy_ours, c.proxy_ours) << name_of(c.phase);
        EXPECT_EQ(allowed.table, c.table) << name_of(c.phase) << " " << c.system_wide;
    }
}

TEST(ConnectionPhase, ALostCoreIsBlockedOnlyWhileTheKillSwitchCanHold) {
    EXPECT_EQ(after_core_lost(true, true), Phase::Blocked);
    EXPECT_EQ(after_core_lost(true, false), Phase::Lost);  // the helper is gone: no block possible
    EXPECT_EQ(after_core_lost(false, true), Phase::Lost);
    EXPECT_EQ(after_core_lost(false, false), Phase::Lost);
}

TEST(ConnectionPhase, RestartsComeSoonThenLessOftenButNeverRarely) {
    EXPECT_EQ(restart_pause(1), 200ms);
    for (int attempt = 1; attempt < 50; ++attempt) {
        EXPECT_LE(restart_pause(attempt), restart_pause(attempt + 1)) << attempt;
        EXPECT_LE(restart_pause(attempt + 1), 5s) << attempt;
    }
    EXPECT_EQ(restart_pause(0), restart_pause(1));
}
