/*
 * Checks the UTF-8 helpers and two plain text helpers on fixed inputs. Validation and repair are
 * given the same kinds of damage (stray, truncated, overlong and surrogate bytes), the one
 * answering yes or no and the other putting U+FFFD in place of what is broken. Trimming and
 * replacing are checked mainly where a simpler loop would go wrong.
 */
#include "plumbing/text.hpp"

#include <gtest/gtest.h>

TEST(Utf8, Validation) {
    EXPECT_TRUE(kvq::is_valid_utf8("plain é 🚀"));
    EXPECT_FALSE(kvq::is_valid_utf8("\xff"));
    EXPECT_FALSE(kvq::is_valid_utf8("\xc3"));              // truncated
    EXPECT_FALSE(kvq::is_valid_utf8("\xc0\xaf"));          // overlong
    EXPECT_FALSE(kvq::is_valid_utf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(kvq::is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
}

TEST(Utf8, LossyRepair) {
    using kvq::to_utf8_lossy;
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(to_utf8_lossy("plain \xC3\xA9 \xE4\xB8\xAD"), "plain \xC3\xA9 \xE4\xB8\xAD");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \xFF escape.
    EXPECT_EQ(to_utf8_lossy("a\xFF"
                            "b"),
              "a" + r + "b");
    EXPECT_EQ(to_utf8_lossy("\xC0\xAF"), r + r);          // overlong form
    // ED cannot be followed by A0, so it is replaced alone; A0 and 80 are then stray continuation
    // bytes, which makes three marks.
    EXPECT_EQ(to_utf8_lossy("\xED\xA0\x80"), r + r + r);  // surrogate
    EXPECT_EQ(to_utf8_lossy("\xE4\xB8"
                            "x"),
              r + "x");                           // truncated sequence: one U+FFFD
    EXPECT_EQ(to_utf8_lossy("\xF0\x9F\x98"), r);  // truncated at the end
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string raw;
        std::string trimmed;
    };
    const Case cases[] = {
        {" \t\r\n\v\f x y \xC2\xA0", "x y"},
        {"\xE3\x80\x80x\xE2\x80\xA9", "x"},  // U+3000, U+2029
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not white space
        {"\xE0\x80\xA0x", "\xE0\x80\xA0x"},  // an overlong blank is no blank
        {"\xFF x \xFF", "\xFF x \xFF"},      // ill-formed bytes end the trimming
        {"   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvq::trim_white_space(c.raw), c.trimmed) << c.raw;
}

TEST(Text, ReplaceAllIsOnePass) {
    EXPECT_EQ(kvq::replace_all("a%2Fb%2F", "%2F", "/"), "a/b/");
    // Taking out the inner match joins the two ends into the pattern again; a second pass would
    // find it and return an empty string.
    EXPECT_EQ(kvq::replace_all("- GEOIP- GEOIP, CN, DIRECT, CN, DIRECT", "- GEOIP, CN, DIRECT", ""),
              "- GEOIP, CN, DIRECT");
    EXPECT_EQ(kvq::replace_all("abc", "x", "y"), "abc");
}
