#include "traffic/figures_text.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace kvq::traffic {

std::string amount_text(std::uint64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    static constexpr std::array<const char*, 4> kUnits{"KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    // The next unit once the figure as written would reach 1024 (1023.7 KiB is "1.0 MiB").
    while (unit + 1 < kUnits.size() && std::round(value) >= 1024) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (std::round(value * 10) < 100)
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
    return text;
}

std::string rate_text(std::uint64_t bytes_per_second) {
    return amount_text(bytes_per_second) + "/s";
}

std::string rates_text(const Figures& figures) {
    return "\u2193 " + rate_text(figures.down_rate) + " \u2191 " + rate_text(figures.up_rate);
}

}  // namespace kvq::traffic
