#include "clash/clash.hpp"

namespace kvq {

Guarded<Clash> CLASH;

}  // namespace kvq
