/*
 * Compares the exact text that compact and quoted write, and the value or reason that parse_json
 * gives. Most inputs to compact are built directly or by Json::parse, so those tests do not depend
 * on parse_json. A parse_json result is tested as a boolean first, then gives either the value or
 * problem().log. The deep inputs come from nested_arrays and repeated.
 */
#include "plumbing/json.hpp"

#include <gtest/gtest.h>

using kvq::Json;

TEST(CompactForm, EscapingTable) {
    struct Case {
        std::string raw;
        std::string written;
    };
    const Case cases[] = {
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x0b\x1b", R"("\u000b\u001b")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"/path/", R"("/path/")"},
        {"\x7f", "\"\x7f\""},
        {"грузия 🚀 é", "\"грузия 🚀 é\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvq::compact(Json(c.raw)), c.written) << c.written;
}

TEST(CompactForm, SortedMembersNoWhitespaceIntegers) {
    Json doc = Json::parse(R"({"b": [1, -1, {"z": 0, "a": null}], "B": true, "a": "x", "é": 1})");
    EXPECT_EQ(kvq::compact(doc), R"({"B":true,"a":"x","b":[1,-1,{"a":null,"z":0}],"é":1})");
    // Bytewise order: "a" (0x61) before "é" (0xC3...), uppercase before lowercase.
    Json big = Json::parse("[18446744073709551615, -9223372036854775808]");
    // 18446744073709551615 is 2^64 - 1, which a double would round to 2^64, so the exact digits
    // show that it stays an integer.
    EXPECT_EQ(kvq::compact(big), "[18446744073709551615,-9223372036854775808]");
}

TEST(CompactForm, ReplacesInvalidUtf8InsteadOfThrowing) {
    // The literal is split after \xff because a hex escape takes in every hex digit that follows,
    // and b is one. The bad byte comes out as U+FFFD.
    EXPECT_EQ(kvq::compact(Json(std::string("a\xff"
                                            "b"))),
              "\"a\xEF\xBF\xBD"
              "b\"");
}

TEST(QuotedForm, EscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(kvq::quoted("/home/u/config.json"), "\"/home/u/config.json\"");
    EXPECT_EQ(kvq::quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(kvq::quoted("t\tr\rn\n\x01"), "\"t\\tr\\rn\\n\\u{1}\"");
}

TEST(Parse, RejectsTrailingTextAcceptsSurroundingWhitespace) {
    EXPECT_TRUE(kvq::parse_json(" {\"a\":1}\n"));
    EXPECT_FALSE(kvq::parse_json("{} x"));
    const auto empty = kvq::parse_json("");
    ASSERT_FALSE(empty);
    const std::string& error = empty.problem().log;
    EXPECT_NE(error.find("line 1, column 1"), std::string::npos) << error;
}

namespace {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string nested_arrays(std::size_t depth) {
    return repeated("[", depth) + repeated("]", depth);
}

}  // namespace

// Every text the reader refuses gives false with a reason, never an exception, and the reason
// quotes nothing of the text (which may hold a subscription address or a password).
TEST(Parse, RefusedTextsGiveAReasonWithoutTheirContent) {
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"number overflow", R"({"sub":"SECRET","n":1e400})", "number out of range at line 1"},
        {"negative overflow", "[\n-1e400, \"SECRET\"]", "number out of range at line 2"},
        {"deep arrays", "[\"SECRET\"," + nested_arrays(100000) + "]", "nesting deeper than 512"},
        {"deep objects", repeated("{\"a\":", 600) + "\"SECRET\"" + repeated("}", 600),
         "nesting deeper than 512"},
        {"cut-off string", R"({"sub":"https://host/account/SECRET)", "line 1, column"},
        {"control character", "{\"sub\":\"SECRET\nmore\"}", "control character"},
        {"bare link", R"({"s":trojan://SECRET@host})", "invalid literal"},
        {"invalid UTF-8", "{\"sub\":\"SECRET\xff\"}", "ill-formed UTF-8"},
        {"trailing text", "{} SECRET", "expected end of input"},
    };
    for (const Case& c : cases) {
        const auto refused = kvq::parse_json(c.text);
        ASSERT_FALSE(refused) << c.what;
        const std::string& error = refused.problem().log;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find("SECRET"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find("last read"), std::string::npos) << c.what << ": " << error;
    }
}

TEST(Parse, NestingLimitIsInclusive) {
    const auto deepest = kvq::parse_json(nested_arrays(kvq::kMaxJsonDepth));
    ASSERT_TRUE(deepest) << deepest.problem().log;
    EXPECT_EQ(kvq::compact(*deepest), nested_arrays(kvq::kMaxJsonDepth));
    // One level past the limit is refused. The siblings below open 1023 arrays but are only 1 +
    // 511 = 512 deep.
    EXPECT_FALSE(kvq::parse_json(nested_arrays(kvq::kMaxJsonDepth + 1)));
    // Depth counts open containers, not how many were seen: siblings do not add up.
    EXPECT_TRUE(kvq::parse_json("[" + nested_arrays(511) + "," + nested_arrays(511) + "]"));
}

TEST(Parse, AcceptsAByteOrderMarkAndTinyNumbers) {
    const auto out = kvq::parse_json("\xEF\xBB\xBF{\"a\":1e-400}");
    ASSERT_TRUE(out) << out.problem().log;
    // 1e-400 is too small for a double and reads as 0.0, whereas 1e400 is refused.
    EXPECT_EQ(*out, kvq::Json({{"a", 0.0}}));
}
