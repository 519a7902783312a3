// The traffic figures in words a person reads: binary units (B, KiB, MiB, GiB, TiB), one decimal
// below 10 of a unit, whole numbers above; the page writes them the same way (ui/src/home).
#pragma once

#include <cstdint>
#include <string>

#include "traffic/counter.hpp"

namespace kvq::traffic {

// "0 B", "512 B", "1.5 KiB", "12 KiB", "1.0 MiB", "230 MiB"...
std::string amount_text(std::uint64_t bytes);

// The same with "/s": "1.2 MiB/s".
std::string rate_text(std::uint64_t bytes_per_second);

// The rates for the tray's line: "↓ 1.2 MiB/s ↑ 3.0 KiB/s".
std::string rates_text(const Figures& figures);

}  // namespace kvq::traffic
