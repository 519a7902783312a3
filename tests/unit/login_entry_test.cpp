#include "autorun/login_entry.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace {

std::string exec_line(const std::string& text) {
    const auto at = text.find("\nExec=");
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST(LoginEntry, ExecStartsTheExecutableByItsAbsolutePathQuotedWhereNeeded) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/lib/kvq-vpn/kvq", "Exec=env KVQ_AUTOSTART=1 /usr/lib/kvq-vpn/kvq"},
        {"/opt/My Apps/kvq", "Exec=env KVQ_AUTOSTART=1 \"/opt/My Apps/kvq\""},
        {"/opt/a$b\\c/kvq", "Exec=env KVQ_AUTOSTART=1 \"/opt/a\\\\$b\\\\\\\\c/kvq\""},
    };
    for (const auto& [path, line] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(exec_line(kvq::autorun::login_entry_text(path)), line);
    }
}

TEST(LoginEntry, TheSwitchReadsTheEntryAsItIs) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvq-login-XXXXXX").string();
    const std::filesystem::path config_home = ::mkdtemp(pattern.data());
    ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    const auto entry = config_home / "autostart" / "com.kvq.dev.desktop";
    ASSERT_EQ(kvq::autorun::login_entry_path(), entry);

    std::string error;
    EXPECT_FALSE(kvq::autorun::starts_at_login());
    ASSERT_TRUE(kvq::autorun::set_start_at_login(true, error)) << error;
    EXPECT_TRUE(kvq::autorun::starts_at_login());
    const std::vector<std::pair<std::string, bool>> edits = {
        {"Hidden=true\n", false},
        {"Hidden = true\n", false},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"Hidden=false\n", true},
        {"[Desktop Action other]\nHidden=true\n", true},  // another group's key
    };
    const std::string written = [&] {
        std::ifstream in(entry);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    for (const auto& [added, on] : edits) {
        SCOPED_TRACE(added);
        std::ofstream(entry) << written << added;
        EXPECT_EQ(kvq::autorun::starts_at_login(), on);
    }
    ASSERT_TRUE(kvq::autorun::set_start_at_login(false, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(kvq::autorun::set_start_at_login(false, error)) << "removing twice is no error";
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(config_home);
}

}  // namespace
