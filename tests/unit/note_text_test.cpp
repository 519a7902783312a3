// What a note's texts become on their way to the desktop's notification server.
#include <gtest/gtest.h>

#include <string>

#include "notify/note_text.hpp"

using kvq::notify::markup_escaped;
using kvq::notify::Note;
using kvq::notify::plain_text;
using kvq::notify::shown_texts;

// The limit counts characters, and the ellipsis is one of them: "abcdef" at 5 keeps four letters
// and adds "…". Each ill-formed byte becomes one U+FFFD, here for \xff and for the \xc3 that has
// no continuation byte. Some literals are split before "b" because b is a hex digit and would
// otherwise be read as part of the escape.
TEST(NoteText, PlainTextDropsControlsAndCutsOnACharacterBoundary) {
    const struct {
        const char* what;
        std::string text;
        std::size_t max_chars;
        std::string shown;
    } cases[] = {
        {"as it is", "KVQ VPN 0.2.4 has been published.", 100, "KVQ VPN 0.2.4 has been published."},
        {"C0 controls and DEL", "a\x1b[2Jb\r\n\tc\x7f\x01", 100, "a[2Jbc"},
        {"C1 controls",
         "a\xc2\x85\xc2\x9b"
         "b",
         100, "ab"},
        {"ill-formed UTF-8",
         "a\xff\xc3"
         "b",
         100,
         "a\xef\xbf\xbd\xef\xbf\xbd"
         "b"},
        {"exactly the length", "abcde", 5, "abcde"},
        {"one over", "abcdef", 5, "abcd…"},
        {"multi-byte characters count once", "ééééé", 5, "ééééé"},
        {"cut before a multi-byte character", "abcdéé", 5, "abcd…"},
        {"cut after one", "éééééé", 5, "éééé…"},
        {"controls do not count", "a\nb\nc", 3, "abc"},
        {"nothing left", "abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plain_text(c.text, c.max_chars), c.shown) << c.what;
}

TEST(NoteText, MarkupCharactersAreEscaped) {
    EXPECT_EQ(markup_escaped(R"(<a href="https://a.example/?x=1&y='2'">Install the fix</a>)"),
              "&lt;a href=&quot;https://a.example/?x=1&amp;y=&#39;2&#39;&quot;&gt;Install the "
              "fix&lt;/a&gt;");
    // The input is text, not markup, so an entity in it has its own ampersand escaped.
    EXPECT_EQ(markup_escaped("&amp; stays text"), "&amp;amp; stays text");
    EXPECT_EQ(markup_escaped("ünchanged"), "ünchanged");
}

// A 9 MiB text from outside becomes a note of ordinary length, both ways it may be shown.
TEST(NoteText, ShownTextsAreCappedAndTheMarkupFormEscaped) {
    const std::string huge(9 * 1024 * 1024, '<');
    const auto shown = shown_texts(Note{huge, "Port 61001 is used by <b>x</b> & more", {}, {}});
    EXPECT_EQ(shown.summary, std::string(kvq::notify::kMaxSummaryChars - 1, '<') + "…");
    EXPECT_EQ(shown.body, "Port 61001 is used by <b>x</b> & more");
    EXPECT_EQ(shown.body_markup, "Port 61001 is used by &lt;b&gt;x&lt;/b&gt; &amp; more");

    const auto long_body = shown_texts(Note{"s", huge, {}, {}});
    // size() counts bytes: each '<' is one, while the ellipsis takes three in UTF-8.
    EXPECT_EQ(long_body.body.size(), kvq::notify::kMaxBodyChars - 1 + std::string("…").size());
    // The cut comes before the escaping: each kept '<' grows to the four bytes of "&lt;" and the
    // ellipsis keeps its three. Cutting afterwards could split an entity in the middle.
    EXPECT_EQ(long_body.body_markup.size(), (kvq::notify::kMaxBodyChars - 1) * 4 + 3);
}
