// Replacing a file through a temporary one beside it: every name the file system takes works,
// and nothing but the final file is left behind.
#include "plumbing/atomic_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_app.hpp"

using kvq::testing::names_in;
namespace fs = std::filesystem;

TEST(ReplaceFile, AnyValidNameUpToTheLimitAndNoLeftovers) {
    std::string pattern = (fs::temp_directory_path() / "kvq-replace-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    for (const std::size_t length : {1, 200, 240, 250, 255}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'a');
        const kvq::Result<void> written = kvq::replace_file(folder / name, "new");
        ASSERT_TRUE(written) << written.problem().log;
        EXPECT_EQ(kvq::testing::TempApp::slurp(folder / name), "new");
        EXPECT_EQ(names_in(folder), std::vector<std::string>{name});
        fs::remove(folder / name);
    }
    const kvq::Result<void> refused = kvq::replace_file(folder / std::string(256, 'a'), "new");
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.problem().log.empty());
    EXPECT_TRUE(names_in(folder).empty());
    fs::remove_all(folder);
}
