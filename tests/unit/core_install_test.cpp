// Installing a core over what an update or a swap killed half-way left in the folder: the
// leftovers go, and the previous version is always the one before.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "cores/install.hpp"

namespace {

namespace fs = std::filesystem;

using Folder = std::map<std::string, std::string>;  // every entry's name and content

// Each test works in a fresh temporary folder, fills it by hand with put and link, calls the
// installer, and then compares the folder's whole content through entries(). Because the
// comparison covers names as well as contents, a leftover fails a test just as a missing file
// does.
class CoreInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the trailing X's, so it needs a writable string
        // rather than a literal.
        std::string pattern = (fs::temp_directory_path() / "kvq-install-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(dir_); }

    void put(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name) << content;
    }
    // Makes a hard link: both names stand for one file, so writing into either would change the
    // other, while renaming a new file over one leaves the other as it was.
    void link(const std::string& from, const std::string& to) {
        ASSERT_EQ(::link((dir_ / from).c_str(), (dir_ / to).c_str()), 0);
    }
    // Hidden names are listed too, which is how leftovers such as .xray.new-Ab3dEf show up. The
    // map sorts by name, so the order in which the folder is read does not matter.
    Folder entries() const {
        Folder found;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            std::ifstream in(entry.path());
            found[entry.path().filename()] = {std::istreambuf_iterator<char>(in), {}};
        }
        return found;
    }
    kvq::Result<void> install_new_release() {
        const std::vector<kvq::cores::NewFile> files = {{"geoip.dat", "new geoip", false},
                                                        {"xray", "new xray", true}};
        // The callback reports success for whatever path it is given, so it cannot be the reason
        // an install fails.
        return kvq::cores::install_files(dir_, files,
                                         [](const fs::path&) { return kvq::Result<void>(); });
    }

    fs::path dir_;
};

TEST_F(CoreInstall, AnUpdateOverAKilledOneKeepsTheVersionBeforeAndNoLeftovers) {
    struct Case {
        const char* label;
        std::function<void()> left;  // the folder's state after the old release, as left
    };
    const std::vector<Case> cases = {
        {"killed after keeping, before installing",
         [&] {
             // Here xray and xray.previous are one file. Writing the new core into xray in place
             // would change the previous version as well.
             link("xray", "xray.previous");
             link("geoip.dat", "geoip.dat.previous");
             link("xray", ".xray.previous.new");
             put(".xray.new-Ab3dEf", "half a core");
             put(".geoip.dat.new-Gh5jKl", "half a file");
         }},
        {"killed between installing the data file and the core",
         [&] {
             link("xray", "xray.previous");
             link("geoip.dat", "geoip.dat.previous");
             put(".geoip.dat.new-Gh5jKl", "new geoip");
             // The rename gives geoip.dat the new content while geoip.dat.previous keeps the old.
             // Keeping the current file once more as the previous one would lose "old geoip",
             // which the test expects to survive.
             fs::rename(dir_ / ".geoip.dat.new-Gh5jKl", dir_ / "geoip.dat");
         }},
        {"a previous version linked to the core by hand", [&] { link("xray", "xray.previous"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        put("xray", "old xray");
        put("geoip.dat", "old geoip");
        c.left();
        // Tidying comes before installing, so the install starts without the half-written files.
        kvq::cores::tidy_leftovers(dir_, {"geoip.dat", "xray"});
        const kvq::Result<void> installed = install_new_release();
        ASSERT_TRUE(installed) << installed.problem().log;
        EXPECT_EQ(entries(), (Folder{{"geoip.dat", "new geoip"},
                                     {"geoip.dat.previous", "old geoip"},
                                     {"xray", "new xray"},
                                     {"xray.previous", "old xray"}}));
    }
}

TEST_F(CoreInstall, ASwapCutShortIsFinishedAndOtherCoresAreLeftAlone) {
    // Killed between its renames: the previous version is in place, the replaced one waits.
    put("xray", "the version put back");
    // No xray.previous exists at this point, so tidying has to finish the swap by giving this file
    // that name.
    put(".xray.swap", "the version replaced");
    // Killed after its first step: the swap name is one more name of the core.
    put("geoip.dat", "geoip");
    put("geoip.dat.previous", "previous geoip");
    // Here geoip.dat.previous is still in place, so only the extra name has to go and both
    // versions stay as they are.
    link("geoip.dat", ".geoip.dat.swap");
    // mihomo is not among the names passed to tidy_leftovers, so its unfinished download must
    // stay.
    put(".mihomo.new-Ab3dEf", "mihomo being fetched");
    kvq::cores::tidy_leftovers(dir_, {"geoip.dat", "xray"});
    EXPECT_EQ(entries(), (Folder{{".mihomo.new-Ab3dEf", "mihomo being fetched"},
                                 {"geoip.dat", "geoip"},
                                 {"geoip.dat.previous", "previous geoip"},
                                 {"xray", "the version put back"},
                                 {"xray.previous", "the version replaced"}}));
}

}  // namespace
