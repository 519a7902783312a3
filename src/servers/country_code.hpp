// The country code shown with a server: taken from the start of its name.
#pragma once

#include <string>
#include <string_view>

namespace kvq::servers {

// The first two bytes of `name` (a name beginning with "DE " gives "DE"). A shorter name gives
// itself; a character cut by the second byte is left out, so the code is always whole UTF-8.
std::string get_code(std::string_view name);

}  // namespace kvq::servers
