// Which of Plasma's proxy settings are written and put back, and how the saved copy of both
// desktops' settings is kept.
#include <gtest/gtest.h>

#include <algorithm>

#include "system_proxy/kde_proxy_state.hpp"
#include "system_proxy/saved_proxy.hpp"

namespace kvq::system_proxy {
// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of
// KdeWrite. A write without a value prints as "httpProxy deleted".
void PrintTo(const KdeWrite& write, std::ostream* out) {
    *out << write.key << (write.value ? " = " + *write.value : " deleted");
}
}  // namespace kvq::system_proxy

namespace {

using kvq::system_proxy::KdeSnapshot;
using kvq::system_proxy::KdeWrite;
using Value = std::optional<std::string>;

// In a snapshot this means the key is not set; in a write it means the key is to be deleted.
constexpr auto kAbsent = std::nullopt;
// The port follows a space, not a colon. In Xray mode HTTP has port 61001 of its own; in Clash
// mode HTTP shares 61000 with SOCKS, which is on that port in both modes.
const std::string kOurHttp = "http://127.0.0.1 61001";
const std::string kOurMixed = "http://127.0.0.1 61000";
const std::string kOurSocks = "socks://127.0.0.1 61000";
const std::string kCorp = "http://proxy.corp 3128";

// Puts all five keys in the map, even those given as kAbsent, but not NoProxyFor. The tests below
// rely on the difference between a key that is in the map without a value (known to be unset) and
// one missing from the map (never recorded).
KdeSnapshot plasma(Value type, Value http, Value https, Value socks, Value reversed = kAbsent) {
    return {{"ProxyType", type},
            {"httpProxy", http},
            {"httpsProxy", https},
            {"socksProxy", socks},
            {"ReversedException", reversed}};
}

// What Plasma holds after a set in Xray mode over settings that had no reversed list.
const KdeSnapshot kOurs = plasma("1", kOurHttp, kOurHttp, kOurSocks);
const KdeSnapshot kNothing = plasma(kAbsent, kAbsent, kAbsent, kAbsent);

// The order matters: plans are compared as vectors, so the same writes in another order fail the
// test.
std::vector<KdeWrite> entries_back(Value http, Value https, Value socks) {
    return {{"httpProxy", http}, {"httpsProxy", https}, {"socksProxy", socks}};
}

std::vector<KdeWrite> operator+(std::vector<KdeWrite> a, const std::vector<KdeWrite>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The type goes last, so a set that is cut short after some entries has not yet switched Plasma to
// them; the restore test below has that very case.
TEST(KdeProxy, SetWritesEntriesThenTheTypeAndStraightensAReversedList) {
    using kvq::system_proxy::kde_settings_for;
    const std::vector<KdeWrite> manual{{"ProxyType", "1"}};
    EXPECT_EQ(kde_settings_for(kvq::proxy_ports(kvq::CoreMode::Xray), kNothing),
              entries_back(kOurHttp, kOurHttp, kOurSocks) + manual);
    // Without a snapshot of the user's settings the entries and the type are still written.
    // NoProxyFor is written in none of these three calls, since no snapshot here has that key.
    EXPECT_EQ(kde_settings_for(kvq::proxy_ports(kvq::CoreMode::Clash), std::nullopt),
              entries_back(kOurMixed, kOurMixed, kOurSocks) + manual);
    // With the list reversed our proxy would serve only the user's listed hosts.
    const std::vector<KdeWrite> straightened{{"ReversedException", "false"}};
    // The list's sense is put right after the entries and before the type, so it is already
    // straight when manual mode is switched on.
    EXPECT_EQ(kde_settings_for(kvq::proxy_ports(kvq::CoreMode::Xray),
                               plasma("1", kCorp, kCorp, kCorp, "true")),
              entries_back(kOurHttp, kOurHttp, kOurSocks) + straightened + manual);
}

TEST(KdeProxy, PutsBackOnlyWhatStillPointsAtUs) {
    const auto user_manual = plasma("1", kCorp, kCorp, kAbsent, "true");
    struct Case {
        const char* label;
        KdeSnapshot now;
        // None when no copy was kept. The plan can then only turn the type to 0, and does so only
        // while the entries are ours.
        std::optional<KdeSnapshot> saved;
        // Where the type changes it is written ahead of the entries, the reverse of the order when
        // setting, so Plasma leaves our proxy before its entries go. Where the saved type is
        // already in force it is not written at all.
        std::vector<KdeWrite> expected;
    };
    // Each entry is judged by itself: one that points at us gets its saved value, or is deleted if
    // it had none, and one that does not is left alone. Type and list sense are stricter. In the
    // last row httpProxy is kCorp while the other two are still ours, so those two are deleted,
    // but the type stays 1 and the list stays "false" although the copy says 0 and "true". In the
    // row where the type is now 0, the saved 2 is not put back either.
    const std::vector<Case> cases = {
        {"no copy: type off", kOurs, std::nullopt, {{"ProxyType", "0"}}},
        {"no copy, not ours", plasma("1", kCorp, kCorp, kCorp), std::nullopt, {}},
        {"no group at all: every key deleted again, the type first", kOurs, kNothing,
         std::vector<KdeWrite>{{"ProxyType", kAbsent}} + entries_back(kAbsent, kAbsent, kAbsent)},
        {"PAC comes back", kOurs, plasma("2", "", "", ""),
         std::vector<KdeWrite>{{"ProxyType", "2"}} + entries_back("", "", "")},
        {"manual with a reversed list: entries, then the list's sense",
         plasma("1", kOurHttp, kOurHttp, kOurSocks, "false"), user_manual,
         entries_back(kCorp, kCorp, kAbsent) +
             std::vector<KdeWrite>{{"ReversedException", "true"}}},
        {"Clash ports count as ours", plasma("1", kOurMixed, kOurMixed, kOurSocks), kNothing,
         std::vector<KdeWrite>{{"ProxyType", kAbsent}} + entries_back(kAbsent, kAbsent, kAbsent)},
        {"killed after the first entry: type never changed",
         plasma("4", kOurHttp, kAbsent, kAbsent),
         plasma("4", kAbsent, kAbsent, kAbsent),
         {{"httpProxy", kAbsent}}},
        {"killed after straightening the list", plasma("1", kOurHttp, kOurHttp, kOurSocks, "false"),
         plasma("1", kCorp, kCorp, kCorp, "true"),
         entries_back(kCorp, kCorp, kCorp) + std::vector<KdeWrite>{{"ReversedException", "true"}}},
        {"the user set their own proxy since", plasma("1", kCorp, kCorp, kCorp), kNothing, {}},
        {"the user switched the type since: entries only",
         plasma("0", kOurHttp, kOurHttp, kOurSocks), plasma("2", kAbsent, kAbsent, kAbsent),
         entries_back(kAbsent, kAbsent, kAbsent)},
        {"an entry the user set since keeps type and list theirs",
         plasma("1", kCorp, kOurHttp, kOurSocks, "false"),
         plasma("0", kAbsent, kAbsent, kAbsent, "true"),
         {{"httpsProxy", kAbsent}, {"socksProxy", kAbsent}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(kvq::system_proxy::kde_restore_plan(c.now, c.saved), c.expected);
    }
}

// Adds the key even when exceptions is kAbsent. So with_exceptions(kNothing, kAbsent) says that
// the user had no list, while plain kNothing says that nobody looked, as in a copy made before the
// key was kept.
KdeSnapshot with_exceptions(KdeSnapshot settings, Value exceptions) {
    settings["NoProxyFor"] = std::move(exceptions);
    return settings;
}

const std::string kLoopback = "localhost,127.0.0.0/8,::1";

TEST(KdeProxy, KeepsLoopbackOutOfTheProxyWhereTheUserHasNoExceptions) {
    // The spaces around the first value must be gone from what is written. In the last one, \xE9
    // is not followed by a continuation byte, so the value is not valid UTF-8.
    const std::map<std::string, std::string> environment{{"NO_PROXY", " .corp,10.0.0.0/8 "},
                                                         {"EMPTY", ""},
                                                         {"TWO_LINES", "a.corp\nb.corp"},
                                                         {"NOT_UTF8", "caf\xE9.corp"}};
    // Keeps an unset variable (no value) apart from one set to an empty string; the cases try
    // both.
    const auto lookup = [&](const std::string& name) -> Value {
        const auto found = environment.find(name);
        return found == environment.end() ? kAbsent : Value(found->second);
    };
    struct Case {
        const char* label;
        KdeSnapshot user;
        Value written;  // none: NoProxyFor is not written
    };
    // With type 4 the entries hold names of environment variables instead of addresses, and so
    // does NoProxyFor.
    const auto env_mode = plasma("4", "http_proxy", "https_proxy", "SOCKS_PROXY");
    const std::vector<Case> cases = {
        {"no list", with_exceptions(kNothing, kAbsent), kLoopback},
        {"an empty list", with_exceptions(plasma("1", kCorp, kCorp, ""), ""), kLoopback},
        {"the user's own list stays", with_exceptions(plasma("1", kCorp, kCorp, ""), ".corp"),
         kAbsent},
        {"a reversed list names the proxied hosts",
         with_exceptions(plasma("1", kCorp, kCorp, "", "true"), ".corp"), kLoopback},
        {"environment mode: the variable's value, then loopback",
         with_exceptions(env_mode, "NO_PROXY"), ".corp,10.0.0.0/8," + kLoopback},
        {"environment mode, variable unset", with_exceptions(env_mode, "OTHER"), kLoopback},
        {"environment mode, variable empty", with_exceptions(env_mode, "EMPTY"), kLoopback},
        {"environment mode, a value that would not read back",
         with_exceptions(env_mode, "TWO_LINES"), kLoopback},
        {"environment mode, a value not UTF-8", with_exceptions(env_mode, "NOT_UTF8"), kLoopback},
        {"a copy from before NoProxyFor was kept", kNothing, kAbsent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto writes = kvq::system_proxy::kde_settings_for(
            kvq::proxy_ports(kvq::CoreMode::Xray), c.user, lookup);
        // The type stays the last write when NoProxyFor is among them.
        EXPECT_EQ(writes.back(), (KdeWrite{"ProxyType", "1"}));
        const auto found = std::find_if(writes.begin(), writes.end(),
                                        [](const KdeWrite& w) { return w.key == "NoProxyFor"; });
        EXPECT_EQ(found == writes.end() ? kAbsent : found->value, c.written);
    }
}

TEST(KdeProxy, PutsTheExceptionsBackOnlyWhileTheyAreOurs) {
    const auto ours_with = [](Value exceptions) { return with_exceptions(kOurs, exceptions); };
    const auto env_mode = with_exceptions(plasma("4", "http_proxy", kAbsent, kAbsent), "NO_PROXY");
    struct Case {
        const char* label;
        KdeSnapshot now;
        KdeSnapshot saved;
        Value put_back;  // none: NoProxyFor is not written
        // Tells a deletion from no write at all, since put_back is kAbsent for both: the first row
        // expects a deletion, the third expects the key to be left alone.
        bool written;
    };
    // A list counts as ours when it is kLoopback or, as in the second row, ends with it after the
    // variable's value. What comes back there is the name NO_PROXY, not the value that was written
    // in its place. When the entries are no longer ours the exceptions stay too, even if they
    // still read kLoopback.
    const std::vector<Case> cases = {
        {"none before: deleted", ours_with(kLoopback), with_exceptions(kNothing, kAbsent), kAbsent,
         true},
        {"the variable's name comes back", ours_with(".corp," + kLoopback), env_mode, "NO_PROXY",
         true},
        {"changed by the user since", ours_with("my.host"), with_exceptions(kNothing, kAbsent),
         kAbsent, false},
        {"a copy from before NoProxyFor was kept", ours_with(kLoopback), kNothing, kAbsent, false},
        {"an entry the user set since",
         with_exceptions(plasma("1", kCorp, kCorp, kCorp), kLoopback),
         with_exceptions(kNothing, kAbsent), kAbsent, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto writes = kvq::system_proxy::kde_restore_plan(c.now, c.saved);
        const auto found = std::find_if(writes.begin(), writes.end(),
                                        [](const KdeWrite& w) { return w.key == "NoProxyFor"; });
        // Has to stop the test on a mismatch, because found is dereferenced below.
        ASSERT_EQ(found != writes.end(), c.written);
        if (c.written) {
            EXPECT_EQ(found->value, c.put_back);
        }
    }
}

TEST(KdeProxy, ACopyFromAnEarlierVersionGetsTheKeysItLacked) {
    using kvq::system_proxy::kde_with_keys_it_lacked;
    const auto now = with_exceptions(kOurs, ".corp");
    // Only NoProxyFor is taken from the present settings; the proxy entries stay those of the
    // copy, although now holds ours.
    EXPECT_EQ(kde_with_keys_it_lacked(kNothing, now), with_exceptions(kNothing, ".corp"));
    const auto current = with_exceptions(kNothing, kAbsent);
    // A key recorded as unset is not lacking, so the present ".corp" must not replace it.
    EXPECT_EQ(kde_with_keys_it_lacked(current, now), current);
}

TEST(SavedProxy, KeepsBothDesktopsAndReadsCopiesSavedBeforePlasma) {
    using kvq::system_proxy::saved_from_json;
    using kvq::system_proxy::SavedProxy;
    // The inner quotes are part of the GNOME value and have to survive the round trip.
    const kvq::system_proxy::ProxySnapshot gnome{{"mode", "'auto'"}, {"http.port", "0"}};
    for (const SavedProxy& saved : {SavedProxy{gnome, kNothing}, SavedProxy{std::nullopt, kOurs},
                                    SavedProxy{gnome, std::nullopt}}) {
        // An absent desktop must come back as absent and not as an empty snapshot.
        EXPECT_EQ(saved_from_json(kvq::system_proxy::saved_to_json(saved)), saved);
    }
    // A copy from before: GNOME's keys only, Plasma's unknown.
    EXPECT_EQ(saved_from_json(kvq::Json::parse(R"({"http.port":"0","mode":"'auto'"})")),
              (SavedProxy{gnome, std::nullopt}));
    // One bad part refuses the whole copy: in the second text the GNOME mode is fine, but a number
    // under kde still leaves nothing to restore from.
    for (const char* broken :
         {R"({"mode":1})", R"({"mode":"'none'","kde":{"ProxyType":1}})", R"({"kde":[]})", "null"}) {
        SCOPED_TRACE(broken);
        EXPECT_EQ(saved_from_json(kvq::Json::parse(broken)), std::nullopt);
    }
}

}  // namespace

namespace {

using kvq::system_proxy::KdeFileMarks;

TEST(KdeFileMarks, LocksAndValuesKreadconfigCannotHandBack) {
    struct Case {
        const char* label;
        std::string text;
        KdeFileMarks marks;
    };
    // [$i] locks a key, a group or the whole file, and counts only where it covers our group or
    // one of our keys. [$e] has a value expanded on reading, so the text read differs from the
    // text stored, and writing it back would lose the variable. Neither a subgroup of ours nor a
    // key we do not handle, such as ftpProxy, leaves a mark.
    const std::vector<Case> cases = {
        {"plain values", "[Proxy Settings]\nProxyType=2\nhttpProxy=http://a 1\n", {}},
        {"group locked", "[Proxy Settings][$i]\nProxyType=2\n", {true, {}}},
        {"whole file locked", "[$i]\n[Proxy Settings]\nProxyType=2\n", {true, {}}},
        {"one of our keys locked", "[Proxy Settings]\nProxyType[$i]=2\n", {true, {}}},
        {"another group locked", "[Other][$i]\nx=1\n[Proxy Settings]\nProxyType=2\n", {}},
        {"a group nested in ours", "[Proxy Settings][Sub][$i]\nhttpProxy[$e]=$X\n", {}},
        {"marked for expansion",
         "[Proxy Settings]\nhttpProxy[$e]=http://$HOST 1\n",
         {false, {"httpProxy"}}},
        {"not UTF-8", "[Proxy Settings]\nsocksProxy=socks://caf\xE9 1\n", {false, {"socksProxy"}}},
        {"not our key", "[Proxy Settings]\nftpProxy[$e]=$FTP_PROXY\n", {}},
        {"exceptions marked for expansion",
         "[Proxy Settings]\nNoProxyFor[$e]=$NO_PROXY\n",
         {false, {"NoProxyFor"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto marks = kvq::system_proxy::kde_file_marks(c.text);
        EXPECT_EQ(marks.locked, c.marks.locked);
        EXPECT_EQ(marks.not_as_read, c.marks.not_as_read);
    }
}

TEST(KdeFileMarks, AValueTooLongForKwriteconfigIsNamed) {
    KdeSnapshot user = kNothing;
    EXPECT_EQ(kvq::system_proxy::kde_unwritable_key(user), std::nullopt);
    // The limit is inclusive: a value of exactly kLongestKdeValue bytes passes, and the one byte
    // added below makes the key be named.
    user["httpProxy"] = std::string(kvq::system_proxy::kLongestKdeValue, 'a');
    EXPECT_EQ(kvq::system_proxy::kde_unwritable_key(user), std::nullopt);
    user["httpProxy"]->push_back('a');
    EXPECT_EQ(kvq::system_proxy::kde_unwritable_key(user), "httpProxy");
}

}  // namespace
