#include "import/clash_config.hpp"

#include <gtest/gtest.h>

namespace {

constexpr const char* kHeader = "mixed-port: 61000\nmode: rule\n\n";

TEST(ClashYaml, RemovesTheTwoGeoIpRulesAndTrims) {
    const struct {
        const char* answer;
        const char* adapted;
    } cases[] = {
        // The rule text goes; its indentation and line break stay.
        {"rules:\n  - GEOIP, CN, DIRECT\n  - MATCH,Auto", "rules:\n  \n  - MATCH,Auto"},
        {"rules:\n  - GEOIP, RU, DIRECT\n  - GEOIP, CN, DIRECT\n  - MATCH,Auto",
         "rules:\n  \n  \n  - MATCH,Auto"},
        // Written without the blanks after the commas, or in another case, the rule stays.
        {"rules:\n  - GEOIP,CN,DIRECT\n  - geoip, ru, direct",
         "rules:\n  - GEOIP,CN,DIRECT\n  - geoip, ru, direct"},
        // Every occurrence, also inside a longer line.
        {"a - GEOIP, CN, DIRECT b - GEOIP, CN, DIRECT", "a  b"},
        // A removal does not join its neighbours into a new occurrence that is removed too.
        {"- GEOIP, C- GEOIP, CN, DIRECTN, DIRECT", "- GEOIP, CN, DIRECT"},
        // Leading and trailing white space of the whole text, Unicode blanks included.
        {"\n\n \t proxies: []\n\n\n", "proxies: []"},
        {"\xC2\xA0\xE2\x80\x83x\xE3\x80\x80", "x"},
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // a zero-width space is not white space
        {"  - GEOIP, CN, DIRECT\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kvq::clash::clash_yaml_text(c.answer), std::string(kHeader) + c.adapted)
            << c.answer;
    }
}

TEST(ClashYaml, AutoSupportIsAPlainSubstringTest) {
    EXPECT_TRUE(kvq::clash::has_auto_support("proxy-groups:\n  - type: load-balance\n"));
    EXPECT_TRUE(kvq::clash::has_auto_support("# load-balance only in a comment"));
    EXPECT_FALSE(kvq::clash::has_auto_support("type: Load-Balance"));
    EXPECT_FALSE(kvq::clash::has_auto_support("type: load balance"));
}

}  // namespace
