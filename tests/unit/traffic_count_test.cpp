// The traffic count's arithmetic (the core's sockets looked at once a second: open ones, closed
// ones, ones that vanish) and the figures as a person reads them.
#include <gtest/gtest.h>

#include <string>

#include "traffic/counter.hpp"
#include "traffic/figures_text.hpp"
#include "traffic/socket_bytes.hpp"

using kvq::traffic::amount_text;
using kvq::traffic::Counter;
using kvq::traffic::Figures;
using kvq::traffic::rate_text;
using kvq::traffic::rates_text;
using kvq::traffic::SocketBytes;

namespace {

using namespace std::chrono_literals;

// Sockets by cookie, with what they received (up) and what their peers acknowledged (down).
SocketBytes socket(std::uint64_t cookie, std::uint64_t received, std::uint64_t acked) {
    return {cookie, received, acked};
}

class Looks {
  public:
    Figures look(const std::vector<SocketBytes>& open, const std::vector<SocketBytes>& closed = {},
                 Counter::Clock::duration after = 1s) {
        at_ += after;
        counter_.sample(open, closed, at_);
        return counter_.figures();
    }

  private:
    Counter counter_;
    Counter::Clock::time_point at_{};
};

}  // namespace

TEST(TrafficCounter, CountsWhatOpenSocketsMoveSinceTheCountBeganWithTheRateOfEachSecond) {
    Looks looks;
    // A socket left from before the count (its bytes are not this connection's).
    EXPECT_EQ(looks.look({socket(1, 500, 9000)}), (Figures{0, 0, 0, 0}));
    EXPECT_EQ(looks.look({socket(1, 600, 10000), socket(2, 50, 2000)}),
              (Figures{3000, 150, 3000, 150}));
    // Half a second later: the rate is per second.
    EXPECT_EQ(looks.look({socket(1, 600, 11000), socket(2, 50, 2000)}, {}, 500ms),
              (Figures{2000, 0, 4000, 150}));
}

TEST(TrafficCounter, ClosedSocketsCountToTheirFinalCountersAlsoWhenNeverSeenOpen) {
    Looks looks;
    looks.look({});
    looks.look({socket(1, 10, 1000)});
    // Socket 1 closed after 5000 bytes; socket 2 opened and closed between two looks.
    EXPECT_EQ(looks.look({}, {socket(1, 20, 5000), socket(2, 7, 100000)}),
              (Figures{104000, 17, 105000, 27}));
    // A listing made before its news of closing came adds nothing, nor does the news again.
    EXPECT_EQ(looks.look({socket(1, 20, 5000)}, {socket(2, 7, 100000)}),
              (Figures{0, 0, 105000, 27}));
}

TEST(TrafficCounter, ASocketThatVanishesWithoutNewsKeepsWhatItShowedAndItsNewsMayComeLate) {
    Looks looks;
    looks.look({});
    looks.look({socket(1, 0, 4000), socket(2, 0, 100)});
    // Socket 1's news comes two looks late, with 1000 bytes more than it last showed.
    looks.look({socket(2, 0, 100)});
    EXPECT_EQ(looks.look({socket(2, 0, 100)}, {socket(1, 0, 5000)}).down_total, 5100u);
    // Socket 2 vanishes and its news never comes (the kernel's buffer was full): what it showed
    // stays counted once it is given up, and the totals never go back.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(looks.look({}).down_total, 5100u);
}

TEST(TrafficCounter, ClosedNewsOfTheFirstLookBelongsToBeforeTheCount) {
    Looks looks;
    EXPECT_EQ(looks.look({}, {socket(9, 100, 100)}), (Figures{0, 0, 0, 0}));
}

TEST(TrafficFigures, AreWrittenInBinaryUnitsWithOneDecimalBelowTen) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {10 * 1024 - 52, "9.9 KiB"},
        {10 * 1024 - 51, "10 KiB"},
        {1023 * 1024, "1023 KiB"},
        {1024 * 1024 - 400, "1.0 MiB"},  // 1023.6 KiB would read 1024 KiB
        {5 * 1024 * 1024 + 300 * 1024, "5.3 MiB"},
        {230ull << 20, "230 MiB"},
        {3ull << 30, "3.0 GiB"},
        {5000ull << 30, "4.9 TiB"},
        {3000000ull << 30, "2930 TiB"},  // the largest unit goes on past 1024
    };
    for (const auto& c : cases)
        EXPECT_EQ(amount_text(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(rate_text(1536), "1.5 KiB/s");
    EXPECT_EQ(rates_text({1258291, 3072, 0, 0}), "\u2193 1.2 MiB/s \u2191 3.0 KiB/s");
}
