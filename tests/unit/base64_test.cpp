// The strict base64 decoder that guards the subscription body.
#include <gtest/gtest.h>

#include "plumbing/base64.hpp"

TEST(Base64, CanonicalTextsDecode) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // One byte needs two padding signs: f is 0x66, whose bits give Z (011001) and g (10 and four
    // zero bits). The last row states its length because a plain "\0" literal would become an
    // empty string.
    const Case cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xFB\xFF\xBF"},
        {"AA==", std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        const auto decoded = kvq::base64::decode(c.text);
        ASSERT_TRUE(decoded) << c.text << ": " << decoded.problem().log;
        EXPECT_EQ(*decoded, c.bytes) << c.text;
        EXPECT_EQ(kvq::base64::encode(c.bytes), c.text);
    }
}

TEST(Base64, NonCanonicalTextsFail) {
    // Zh== sets a spare bit (h is 100001), so a lenient decoder would read the same f as from
    // Zg==. The last entry is two joined literals, Zm9vYg===.
    for (const char* text : {"Zg", "Zg=", "Zm9", "Zh==", "Zm9=", "Zg==\n", "Zm9v\nYmFy", " Zm9v",
                             "Zm9v ", "Zg==Zg==", "Z===", "====", "-_-_", "Zm9v\r\n", "Zm=v",
                             "Zm9vYg=="
                             "="}) {
        const auto refused = kvq::base64::decode(text);
        ASSERT_FALSE(refused) << text;
        EXPECT_FALSE(refused.problem().log.empty()) << text;
    }
}
