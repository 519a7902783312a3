#include "servers/country_code.hpp"

namespace kvq::servers {
namespace {

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::string get_code(std::string_view name) {
    std::size_t length = name.size() < 2 ? name.size() : 2;
    // Back off to the start of a character the cut would split.
    if (length < name.size()) {
        while (length > 0 && is_continuation(name[length]))
            --length;
    }
    return std::string(name.substr(0, length));
}

}  // namespace kvq::servers
