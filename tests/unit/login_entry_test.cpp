#include "autorun/login_entry.hpp"

#include <gtest/gtest.h>

namespace {

std::string exec_line(const std::string& text) {
    const auto at = text.find("\nExec=");
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// What a launcher runs is exactly the program: quoted and escaped as desktop entries want, no
// `env` in front (a path with '=' would make it print the environment); a path an entry cannot
// hold, or launchers would not run as it is (a '%' they take for a field code), is refused with
// the reason.
TEST(LoginEntry, ExecStartsTheProgramByItsAbsolutePathOrSaysWhyNot) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/lib/kvq-vpn/kvq", "Exec=/usr/lib/kvq-vpn/kvq --started-at-login"},
        {"/opt/My Apps/kvq", "Exec=\"/opt/My Apps/kvq\" --started-at-login"},
        {"/opt/a$b\\c/kvq", "Exec=\"/opt/a\\\\$b\\\\\\\\c/kvq\" --started-at-login"},
        {"/opt/50%c/%f/kvq", "refused: the program's path /opt/50%c/%f/kvq holds '%'"},
        {"/opt/it's (new)/kvq", "Exec=\"/opt/it's (new)/kvq\" --started-at-login"},
        {"/opt/line\nbreak/kvq", "Exec=\"/opt/line\\nbreak/kvq\" --started-at-login"},
        {"/opt/caf\xC3\xA9/kvq", "Exec=/opt/caf\xC3\xA9/kvq --started-at-login"},
        {"/opt/k=v/kvq", "refused: the program's path /opt/k=v/kvq holds '='"},
        {"/opt/\xFF/kvq", "refused: the program's path /opt/\xEF\xBF\xBD/kvq is not valid UTF-8"},
        {"/opt/bell\x07/kvq", "refused: the program's path /opt/bell\x07/kvq holds a control"},
    };
    for (const auto& [path, line] : cases) {
        SCOPED_TRACE(path);
        const auto text = kvq::autorun::login_entry_text(path);
        const std::string got = text ? exec_line(*text) : "refused: " + text.problem().log;
        EXPECT_EQ(got.substr(0, line.size()), line);
        EXPECT_EQ(text.ok(), !line.starts_with("refused"));
    }
}

}  // namespace
