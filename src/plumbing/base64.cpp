/*
 * Converts between bytes and base64 text, with one alphabet serving both ways: encode indexes it,
 * decode uses a table inverted from it at compile time. decode checks length, then padding and
 * symbols, and only then gathers bits, so its main loop needs no checks of its own.
 */
#include "plumbing/base64.hpp"

#include <array>
#include <cstdint>

namespace kvq::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet, '=' included, map to -1.
constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table)
        value = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kTable = make_table();

std::string symbol_error(const char* what, unsigned char symbol, std::size_t offset) {
    return std::string(what) + " " + std::to_string(symbol) + " at offset " +
           std::to_string(offset);
}

}  // namespace

Result<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return fail({}, "invalid length " + std::to_string(text.size()) + " (not a multiple of 4)");
    }
    // Only the last two places can count as padding: in "Q===" the '=' at offset 1 is left among
    // the symbols and reported as misplaced.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t symbols = text.size() - padding;
    for (std::size_t i = 0; i < symbols; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (kTable[c] < 0) {
            return fail(
                {}, symbol_error(c == '=' ? "misplaced padding symbol" : "invalid symbol", c, i));
        }
    }
    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    // Each symbol adds 6 bits, and a byte leaves once 8 are waiting; older bits simply shift out
    // at the top.
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        bits =
            (bits << 6) | static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(text[i])]);
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            out.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
        }
    }
    // "QQ==" gives 65 ('A') with four zero bits left over; "QR==" would give the same byte but
    // leaves 0001, so it is refused.
    if (bit_count > 0 && (bits & ((1u << bit_count) - 1)) != 0) {
        const std::size_t last = symbols - 1;
        return fail({}, symbol_error("non-zero trailing bits in symbol",
                                     static_cast<unsigned char>(text[last]), last));
    }
    return out;
}

std::string encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as a sum because `size() - 2` would wrap round for inputs under two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0})
            out.push_back(kAlphabet[(n >> shift) & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two last bytes are placed as if zeros followed: "A" becomes "QQ==".
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace kvq::base64
