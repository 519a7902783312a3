#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_app.hpp"

using kvq::Config;
using kvq::Json;

namespace {

const Json kDefaultDocument = {{"sub", ""},
                               {"selected_server", ""},
                               {"servers", Json::array()},
                               {"manual_servers", Json::array()},
                               {"tun", false},
                               {"clash", false},
                               {"new", true},
                               {"auto_support", false}};

int mode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(ConfigDefault, ExactBytes) {
    const std::string expected =
        "{\n\t\"sub\":\"\",\n\t\"selected_server\": \"\",\n\t\"servers\":[],\n\t"
        "\"manual_servers\":[],\n\t\"tun\":false\n,\n\t\"clash\":false,\n\n\t\"new\":true\n,\n\n\t"
        "\"auto_support\":false\n}";
    EXPECT_EQ(Config::kDefaultText.size(), 144u);
    EXPECT_EQ(std::string(Config::kDefaultText), expected);
    EXPECT_EQ(Json::parse(Config::kDefaultText), kDefaultDocument);
}

TEST(ConfigRead, MissingFileGetsDefaultTextPrivately) {
    kvq::testing::TempApp app;
    EXPECT_EQ(Config::read(), kDefaultDocument);
    EXPECT_EQ(app.config_text(), Config::kDefaultText);
    EXPECT_EQ(mode_of(app.config_path()), 0600);
    EXPECT_EQ(mode_of(app.dir()), 0700);
    const std::string log = app.log_text();
    EXPECT_NE(log.find("INFO   Reading \"" + app.config_path().string() + "\"\n"),
              std::string::npos);
    EXPECT_NE(log.find("Wrote all to config file\n"), std::string::npos);
    EXPECT_NE(log.find("Successfully read config\n"), std::string::npos);
}

TEST(ConfigRead, UnreadableTextsTable) {
    struct Case {
        const char* what;
        std::string stored;
        Json expected;
        bool replaced_by_default;
        const char* logged;
    };
    const Case cases[] = {
        {"empty", "", nullptr, false, "Could not parse config: "},
        {"invalid JSON", "{\"a\":", nullptr, false, "Could not parse config: "},
        {"non-UTF-8", "{\"sub\":\"\xff\"}", nullptr, false, "Could not parse config: "},
        {"JSON + line feed", "{\"a\":1}\n", Json{{"a", 1}}, false, "Successfully read config"},
        {"array", "[1,2]", Json{1, 2}, false, "Successfully read config"},
    };
    for (const Case& c : cases) {
        kvq::testing::TempApp app;
        app.write_config(c.stored);
        EXPECT_EQ(Config::read(), c.expected) << c.what;
        EXPECT_EQ(app.config_text(),
                  c.replaced_by_default ? std::string(Config::kDefaultText) : c.stored)
            << c.what;
        EXPECT_NE(app.log_text().find(c.logged), std::string::npos) << c.what;
    }
}

TEST(ConfigRead, EmptyFileLogsEndOfInput) {
    kvq::testing::TempApp app;
    app.write_config("");
    Config::read();
    EXPECT_NE(app.log_text().find("ERROR  Could not parse config: "), std::string::npos);
    EXPECT_NE(app.log_text().find("unexpected end of input"), std::string::npos);
}

// Only a missing file is replaced by the default text: a file that is there but cannot be read
// (here a folder in its place) reads as null and no update writes over it.
TEST(ConfigRead, UnreadableFileIsNeverReplaced) {
    kvq::testing::TempApp app;
    std::filesystem::create_directory(app.config_path());
    EXPECT_EQ(Config::read(), nullptr);
    bool changed = false;
    Config::update([&changed](Json&) { changed = true; });
    EXPECT_FALSE(changed);
    EXPECT_TRUE(std::filesystem::is_directory(app.config_path()));
    const std::string log = app.log_text();
    EXPECT_NE(log.find("ERROR  Could not read config: Is a directory\n"), std::string::npos);
    EXPECT_EQ(log.find("default config"), std::string::npos);
    EXPECT_EQ(log.find("Writing"), std::string::npos);
    Config::write("{}");  // a write fails the same way and is only logged
    EXPECT_NE(app.log_text().find("ERROR  Could not write to config: "), std::string::npos);
}

TEST(ConfigWrite, LogsAndReplacesWholeText) {
    kvq::testing::TempApp app;
    app.write_config("{\"a\":\"a much longer text than what replaces it\"}");
    Config::write("{}");
    EXPECT_EQ(app.config_text(), "{}");
    EXPECT_EQ(mode_of(app.config_path()), 0600);
    const std::string log = app.log_text();
    EXPECT_NE(log.find("INFO   Writing \"" + app.config_path().string() + "\"\n"),
              std::string::npos);
    EXPECT_NE(log.find("Successfully wrote to config\n"), std::string::npos);
    // No temporary files are left beside it.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(app.dir()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 2);  // config.json and the day log
}

TEST(ConfigUpdate, NonObjectDocumentsBecomeObjectsKeepingOthersIntact) {
    struct Case {
        std::string stored;
        std::string written;
    };
    const Case cases[] = {
        {"not json", R"({"is_clash":true})"},
        {"null", R"({"is_clash":true})"},
        {"[1,2]", R"({"is_clash":true})"},
        {R"({"zz":{"b":1,"a":[1, 2]},"sub":"s"})",
         R"({"is_clash":true,"sub":"s","zz":{"a":[1,2],"b":1}})"},
    };
    for (const Case& c : cases) {
        kvq::testing::TempApp app;
        app.write_config(c.stored);
        Config::update([](Json& doc) { doc["is_clash"] = true; });
        EXPECT_EQ(app.config_text(), c.written) << c.stored;
    }
}

TEST(ConfigUpdate, UpdateIfWritesOnlyWhenAsked) {
    kvq::testing::TempApp app;
    app.write_config("{ \"keep\" : 1 }");
    Config::update_if([](Json&) { return false; });
    EXPECT_EQ(app.config_text(), "{ \"keep\" : 1 }");
}
