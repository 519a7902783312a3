// The stored on/off switch the settings share: what each stored value reads as, for a switch on
// by default and one off by default, and what setting one stores and logs.
#include "config/stored_switch.hpp"

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "temp_app.hpp"

using kvq::Json;
using kvq::StoredSwitch;

namespace {

constexpr StoredSwitch kOnByDefault{"a_switch", true, "A switched on", "A switched off"};
constexpr StoredSwitch kOffByDefault{"a_switch", false, "A switched on", "A switched off"};

}  // namespace

TEST(StoredSwitch, OnlyTheOtherBooleanLeavesTheDefault) {
    const struct {
        Json stored;  // discarded: the key is missing
        bool on_by_default_reads;
        bool off_by_default_reads;
    } cases[] = {
        {Json::value_t::discarded, true, false},
        {Json(true), true, true},
        {Json(false), false, false},
        {Json("false"), true, false},
        {Json("true"), true, false},
        {Json(1), true, false},
        {Json(nullptr), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        Json config = Json::object();
        if (!c.stored.is_discarded())
            config["a_switch"] = c.stored;
        EXPECT_EQ(kOnByDefault.on_in(config), c.on_by_default_reads);
        EXPECT_EQ(kOffByDefault.on_in(config), c.off_by_default_reads);
    }
}

TEST(StoredSwitch, SettingStoresTheBooleanAndLogsItsLine) {
    kvq::testing::TempApp app;
    kOffByDefault.set(true);
    EXPECT_EQ(kvq::Config::read()["a_switch"], Json(true));
    EXPECT_TRUE(kOffByDefault.on());
    kOnByDefault.set(false);
    EXPECT_EQ(kvq::Config::read()["a_switch"], Json(false));
    EXPECT_FALSE(kOnByDefault.on());
    const std::string log = app.log_text();
    const auto on = log.find("A switched on");
    ASSERT_NE(on, std::string::npos);
    EXPECT_NE(log.find("A switched off", on), std::string::npos);
}
