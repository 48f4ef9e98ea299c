#pragma once

#include <glib-object.h>
#include <glib.h>
#include <memory>
#include <utility>

namespace webshell::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) {
            g_object_unref(object);
        }
    }
};

// Owns one reference to a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a reference that the caller already owns (a "transfer full" return value).
template <class T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Adds a reference of our own to an object that someone else owns.
template <class T>
GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
    void operator()(GError* error) const {
        if (error) {
            g_error_free(error);
        }
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const {
        if (bytes) {
            g_bytes_unref(bytes);
        }
    }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
    void operator()(GVariant* variant) const {
        if (variant) {
            g_variant_unref(variant);
        }
    }
};
// Owns one reference to a GVariant (a reply, or a value taken out of one).
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// A GLib source id that is removed when the owner goes away.
class SourceId {
public:
    SourceId() = default;
    explicit SourceId(guint id) : m_id(id) {}
    SourceId(SourceId&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
    SourceId& operator=(SourceId&& other) noexcept {
        reset();
        m_id = std::exchange(other.m_id, 0);
        return *this;
    }
    ~SourceId() { reset(); }
    void reset() {
        if (m_id != 0) {
            g_source_remove(m_id);
            m_id = 0;
        }
    }
    // For a source whose callback answered G_SOURCE_REMOVE: GLib removed it already.
    void forget() { m_id = 0; }

private:
    guint m_id = 0;
};

} // namespace webshell::gtk
