/*
 * Checks the decisions made about core releases before anything is installed: which archive fits a
 * machine, what is accepted from a release answer, whether a tag is newer than the installed
 * version, and which digest a text holds. The inputs are values built in the tests, so no network
 * or core is needed. A refused digest becomes an empty string, while an unusable answer fails as a
 * whole.
 */
#include <gtest/gtest.h>

#include <string>

#include "cores/digest.hpp"
#include "cores/release.hpp"

namespace {

using namespace kvq::cores;

// The flag beside the architecture matters only to mihomo on x86-64, where false selects the
// "compatible" build. The tag is part of mihomo's file names but not of Xray's, and an unsupported
// architecture gives no name at all.
TEST(CoreRelease, PicksTheBuildForTheMachine) {
    struct Case {
        const char* core;
        Machine machine;
        std::optional<std::string> file;
    };
    const Case cases[] = {
        {"xray", {Arch::X86_64, true}, "Xray-linux-64.zip"},
        {"xray", {Arch::X86_64, false}, "Xray-linux-64.zip"},
        {"xray", {Arch::Aarch64, false}, "Xray-linux-arm64-v8a.zip"},
        {"mihomo", {Arch::X86_64, true}, "mihomo-linux-amd64-v1.19.10.gz"},
        {"mihomo", {Arch::X86_64, false}, "mihomo-linux-amd64-compatible-v1.19.10.gz"},
        {"mihomo", {Arch::Aarch64, false}, "mihomo-linux-arm64-v1.19.10.gz"},
        {"mihomo", {Arch::Other, false}, std::nullopt},
        {"xray", {Arch::Other, false}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive_name(*find_core_kind(c.core), c.machine, "v1.19.10"), c.file) << c.core;
}

// Each mode runs one core, and a core is found again by its name.
TEST(CoreKinds, EachModeHasItsOwnCore) {
    EXPECT_STREQ(core_kind(kvq::CoreMode::Xray).program, "xray");
    EXPECT_STREQ(core_kind(kvq::CoreMode::Clash).program, "mihomo");
    for (const CoreKind& kind : core_kinds()) {
        // Compares addresses, not contents: both lookups must return the entry in core_kinds()
        // itself, not an equal copy.
        EXPECT_EQ(&core_kind(kind.mode), &kind) << kind.program;
        EXPECT_EQ(find_core_kind(kind.program), &kind);
    }
    EXPECT_EQ(find_core_kind("other"), nullptr);
}

TEST(CoreRelease, ReadsTagAssetsAndDigestsAndRefusesUnsafeNames) {
    // Upper case on purpose: the parsed digest is expected in lower case, so digests from
    // different sources can be compared as text.
    const std::string hex(64, 'A');
    const kvq::Json answer = {
        {"tag_name", "v25.1.1"},
        {"assets",
         {{{"name", "Xray-linux-64.zip"}, {"size", 1234}, {"digest", "sha256:" + hex}},
          {{"name", "Xray-linux-64.zip.dgst"}, {"digest", nullptr}},
          {{"name", "../escape"}, {"size", 1}},
          {{"name", "short-digest"}, {"digest", "sha256:abc"}},
          {{"name", "md5-digest"}, {"digest", "md5:" + hex}}}}};
    const kvq::Result<Release> parsed = parse_release(answer);
    ASSERT_TRUE(parsed) << parsed.problem().log;
    const Release& release = *parsed;
    EXPECT_EQ(release.tag, "v25.1.1");
    // With "../escape" dropped, the later assets move up: index 2 is the one with the short digest
    // and index 3 the md5 one. The md5 entry has 64 digits, so it is its prefix that rules it out.
    ASSERT_EQ(release.assets.size(), 4u);  // the unsafe name is left out
    EXPECT_EQ(release.assets[0].size, 1234u);
    EXPECT_EQ(release.assets[0].digest, std::string(64, 'a'));
    EXPECT_EQ(release.assets[1].digest, "");
    EXPECT_EQ(release.assets[2].digest, "");
    EXPECT_EQ(release.assets[3].digest, "");
    EXPECT_EQ(release.find("../escape"), nullptr);

    // A bad asset costs only itself, but a tag containing a slash, a missing asset list or an
    // answer that is no object fails the whole release.
    for (const kvq::Json& bad :
         {kvq::Json{{"tag_name", "../v1"}, {"assets", kvq::Json::array()}},
          kvq::Json{{"tag_name", "v1/x"}, {"assets", kvq::Json::array()}},
          kvq::Json{{"tag_name", "v1"}}, kvq::Json{{"message", "rate limited"}}, kvq::Json("text")})
        EXPECT_FALSE(parse_release(bad)) << bad.dump();
}

TEST(CoreRelease, ComparesTheVersionInsideATextWithATag) {
    struct Case {
        const char* installed;
        const char* latest;
        bool newer;
    };
    // The parts are compared as numbers: 1.19.10 is newer than 1.19.9, although it sorts before it
    // as text. The first version in the text counts; taking go1.23 from the second case would make
    // v25.1.1 look newer. A side without a version never leads to an update.
    const Case cases[] = {
        {"Xray 1.8.24 (Xray, Penetrates Everything.) 02b8c17 (go1.21.4 linux/amd64)", "v25.1.1",
         true},
        {"Xray 25.1.1 (Xray) abc (go1.23 linux/amd64)", "v25.1.1", false},
        {"Xray 25.1.30 (Xray)", "v25.1.1", false},
        {"Mihomo Meta v1.19.9 linux amd64 with go1.24", "v1.19.10", true},
        {"Mihomo Meta v1.19.10 linux amd64", "v1.19.10", false},
        {"Mihomo Meta v1.19 linux", "v1.19.0", false},             // 1.19 is 1.19.0
        {"Mihomo Meta alpha-abc linux amd64", "v1.19.10", false},  // no version: not newer
        {"Xray 1.8.24", "latest", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_newer(c.installed, c.latest), c.newer) << c.installed << " vs " << c.latest;
}

TEST(CoreDigest, ReadsTheSha256LineOfADigestFileAndHashes) {
    const std::string hex(64, 'B');
    EXPECT_EQ(sha256_of_dgst("MD5= 1\nSHA1= 2\nSHA2-256= " + hex + "\nSHA2-512= 3\n"),
              std::string(64, 'b'));
    // The space after the equals sign is optional, and a carriage return at the end of the line is
    // not part of the digest.
    EXPECT_EQ(sha256_of_dgst("SHA2-256=" + hex + "\r\n"), std::string(64, 'b'));
    // The value has the right length for SHA-256, but the line's label decides, so it is not
    // taken.
    EXPECT_EQ(sha256_of_dgst("SHA2-512= " + hex + "\n"), "");
    EXPECT_EQ(sha256_of_dgst("SHA2-256= abc\n"), "");
    EXPECT_EQ(sha256_of_dgst(""), "");
    // The widely published SHA-256 result for "abc", so the hash is checked against a value from
    // outside this code.
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
