// Ownership of what GLib hands the shell: `ref_ptr` for ref-counted types, `handle` for pointers
// that are ours alone to free, so nothing is released twice or leaked on an early return.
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

// Sole ownership of a pointer that is released once and never shared, so it moves but does not
// copy.
template <class T, auto Release>
class handle {
  public:
    handle() = default;
    // Takes over a pointer the caller owns (a "transfer full" return value).
    explicit handle(T* adopted) : ptr_(adopted) {}
    handle(handle&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    handle& operator=(handle&& other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    ~handle() {
        if (ptr_)
            Release(ptr_);
    }

    // The slot for a function that hands its result back through a parameter (a GError**,
    // say); whatever was held before is released first.
    T** out() {
        if (ptr_)
            Release(std::exchange(ptr_, nullptr));
        return &ptr_;
    }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

  private:
    T* ptr_ = nullptr;
};

using g_chars_ptr = handle<gchar, g_free>;
using g_error_ptr = handle<GError, g_error_free>;
using g_bytes_ptr = handle<GBytes, g_bytes_unref>;

}  // namespace shell
