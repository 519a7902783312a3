// Which of a server's addresses answers, against loopback listeners that accept, refuse, or
// leave a connection without any answer (a full accept queue: a black hole).
#include "system_wide/answering_address.hpp"

#include <gtest/gtest.h>

#include "../unit/loopback_listeners.hpp"

using kvq::system_wide::first_accepting;
using kvq::system_wide::kMostAddressesTried;
using kvq::system_wide::Pacing;
using namespace kvq::testing;

TEST(AnsweringAddress, TheFirstThatAcceptsInTheResolversOrder) {
    // These own the ports the endpoints below point at, so they have to outlive every call in the
    // loop.
    AcceptingListeners accepting(2);
    RefusingPorts refusing(2);
    SilentListeners silent(kMostAddressesTried);
    // Each helper turns an index into a loopback endpoint; `accepts` and `refuses` have two ports
    // each, so 0 and 1 are the valid indexes.
    const auto accepts = [&](int i) { return loopback("127.0.0.1", accepting.ports()[i]); };
    const auto refuses = [&](int i) { return loopback("127.0.0.1", refusing.ports()[i]); };
    const auto silent_one = [&](int i) { return loopback("127.0.0.1", silent.ports()[i]); };
    std::vector<sockaddr_in> all_silent_then_one;
    // Silent endpoints use up the whole allowance, which puts the accepting one at index
    // kMostAddressesTried, one past the last that is tried. The expected result is therefore none,
    // although an address in the list would accept.
    for (std::size_t i = 0; i < kMostAddressesTried; ++i)
        all_silent_then_one.push_back(silent_one(int(i)));
    all_silent_then_one.push_back(accepts(0));

    struct Case {
        const char* label;
        std::vector<sockaddr_in> endpoints;
        // The winner is a position in `endpoints`, not an address; nullopt means that none
        // accepted.
        std::optional<std::size_t> winner;
    };
    const Case cases[] = {
        {"a black hole first", {silent_one(0), accepts(0)}, 1},
        {"both answer: the first", {accepts(0), accepts(1)}, 0},
        {"the first refuses", {refuses(0), accepts(0)}, 1},
        {"refused, then a black hole, then one that answers",
         {refuses(0), silent_one(0), accepts(1)},
         2},
        {"none answers", {silent_one(0), refuses(0), silent_one(1)}, std::nullopt},
        {"every one refuses", {refuses(0), refuses(1)}, std::nullopt},
        {"only the first few are tried", all_silent_then_one, std::nullopt},
        {"no address", {}, std::nullopt},
    };
    // A silent listener neither accepts nor refuses, so a case such as "none answers" can end only
    // when time runs out; short durations keep that wait small.
    const Pacing quick{std::chrono::milliseconds(50), std::chrono::milliseconds(300)};
    for (const auto& c : cases)
        EXPECT_EQ(first_accepting(c.endpoints, quick), c.winner) << c.label;
}
