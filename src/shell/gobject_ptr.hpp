// Ownership of GLib and GObject references: one small RAII template for every ref-counted type
// the shell keeps, so no handle is released twice or leaked on an early return.
#pragma once

#include <glib-object.h>

#include <utility>

namespace shell {

template <class T, auto Ref, auto Unref>
class ref_ptr {
  public:
    ref_ptr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    explicit ref_ptr(T* adopted) : ptr_(adopted) {}
    ref_ptr(const ref_ptr& other) : ptr_(other.ptr_) {
        if (ptr_)
            Ref(ptr_);
    }
    ref_ptr(ref_ptr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ref_ptr& operator=(ref_ptr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~ref_ptr() {
        if (ptr_)
            Unref(ptr_);
    }

    // Adds a reference of our own to a pointer we were only lent.
    static ref_ptr ref(T* borrowed) {
        if (borrowed)
            Ref(borrowed);
        return ref_ptr(borrowed);
    }

    T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

  private:
    T* ptr_ = nullptr;
};

inline void object_ref(gpointer object) {
    g_object_ref(object);
}

template <class T>
using g_object_ptr = ref_ptr<T, object_ref, g_object_unref>;

}  // namespace shell
