// A value with the mutex that guards it.
#pragma once

#include <mutex>

namespace kvq {

template <class T>
struct Guarded {
    std::mutex mutex;
    T value;
};

}  // namespace kvq
