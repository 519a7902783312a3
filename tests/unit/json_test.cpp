#include "core/json.hpp"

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
    EXPECT_EQ(kvq::compact(big), "[18446744073709551615,-9223372036854775808]");
}

TEST(CompactForm, ReplacesInvalidUtf8InsteadOfThrowing) {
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
    Json out;
    std::string error;
    EXPECT_TRUE(kvq::parse_json(" {\"a\":1}\n", out, error));
    EXPECT_FALSE(kvq::parse_json("{} x", out, error));
    EXPECT_FALSE(kvq::parse_json("", out, error));
    EXPECT_NE(error.find("line 1, column 1"), std::string::npos) << error;
}
