#include "xray/xray.hpp"

namespace kvq {

Guarded<Xray> XRAY;

}  // namespace kvq
