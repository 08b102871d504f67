#pragma once
// One reference to a GObject (a widget, a JavaScript value, a user message),
// given up when the holder ends. Plain GLib memory held for a scope uses
// GLib's own g_autofree and g_autoptr instead.
#include <glib-object.h>

#include <utility>

namespace mv::platform {

template <typename T>
class ObjectRef {
public:
    ObjectRef() = default;
    // Takes over a reference the caller owns (what a "transfer full"
    // function returns); nullptr holds nothing.
    static ObjectRef adopt(T* object) { return ObjectRef(object); }
    // Takes a reference of its own to an object someone else owns.
    static ObjectRef hold(T* object) {
        if (object != nullptr) g_object_ref(object);
        return ObjectRef(object);
    }

    ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ObjectRef& operator=(ObjectRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ~ObjectRef() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Hands the reference to the caller, who gives it up.
    T* release() { return std::exchange(object_, nullptr); }
    void reset() {
        if (T* object = std::exchange(object_, nullptr)) g_object_unref(object);
    }

private:
    explicit ObjectRef(T* object) : object_(object) {}

    T* object_ = nullptr;
};

}  // namespace mv::platform
