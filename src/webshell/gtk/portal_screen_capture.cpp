#include "webshell/gtk/portal_screen_capture.h"

#include "webshell/core/diagnostics.h"
#include "webshell/gtk/glib_ptr.h"

#include <array>
#include <atomic>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <memory>
#include <optional>

namespace webshell::gtk {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* screenshot_interface = "org.freedesktop.portal.Screenshot";
constexpr const char* request_interface = "org.freedesktop.portal.Request";

// One Screenshot request as its callbacks see it; they all run on the requesting thread's own context.
struct Request {
    std::string expected_path;
    bool call_finished = false;
    bool timed_out = false;
    std::optional<std::string> handle;
    // Why there is no answer: the call failed.
    std::optional<std::string> failure;
    // The Response: the picture's URI, or why there is none.
    std::optional<std::expected<std::string, std::string>> answer;

    bool settled() const { return answer || failure || timed_out; }
};
using RequestPtr = std::shared_ptr<Request>;

// A reference to the request for a GLib callback's user data, given back by `release_request`.
gpointer hold_request(const RequestPtr& request) {
    return std::make_unique<RequestPtr>(request).release();
}

void release_request(gpointer held) {
    std::unique_ptr<RequestPtr>(static_cast<RequestPtr*>(held));
}

// A main context of the calling thread's own while a request runs: the bus delivers the call's answer and the
// request's signal there, and the toolkit's loop is never touched.
class ThreadContext {
public:
    ThreadContext() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
    ~ThreadContext() {
        // What the bus queued here when the request let go of it (a subscription's release among them) runs
        // now: nothing iterates this context afterwards.
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    GMainContext* get() const { return m_context; }
    void iterate() { g_main_context_iteration(m_context, TRUE); }

private:
    GMainContext* m_context;
};

// A source attached to a context, destroyed with its owner.
class AttachedSource {
public:
    AttachedSource(GSource* source, GMainContext* context, GSourceFunc callback, gpointer data,
                   GDestroyNotify release)
        : m_source(source) {
        g_source_set_callback(m_source, callback, data, release);
        g_source_attach(m_source, context);
    }
    ~AttachedSource() {
        g_source_destroy(m_source);
        g_source_unref(m_source);
    }
    AttachedSource(const AttachedSource&) = delete;
    AttachedSource& operator=(const AttachedSource&) = delete;

private:
    GSource* m_source;
};

class SignalSubscription {
public:
    SignalSubscription(GDBusConnection* bus, guint id) : m_bus(bus), m_id(id) {}
    ~SignalSubscription() { g_dbus_connection_signal_unsubscribe(m_bus, m_id); }
    SignalSubscription(const SignalSubscription&) = delete;
    SignalSubscription& operator=(const SignalSubscription&) = delete;

private:
    GDBusConnection* m_bus;
    guint m_id;
};

void on_response(GDBusConnection*, const char*, const char* path, const char*, const char*,
                 GVariant* parameters, gpointer held) {
    Request& request = **static_cast<RequestPtr*>(held);
    if (request.answer) {
        return;
    }
    // A portal older than the predictable path answers at the path it named instead; either one counts.
    if (path != request.expected_path && (!request.handle || path != *request.handle)) {
        return;
    }
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
        request.answer =
            std::unexpected(std::string("the desktop's screenshot portal answered in a form of ") +
                            g_variant_get_type_string(parameters));
        return;
    }
    guint32 response = 0;
    GVariant* raw_results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &raw_results);
    const GVariantPtr results(raw_results);
    const char* uri = nullptr;
    std::optional<std::string> named;
    if (g_variant_lookup(results.get(), "uri", "&s", &uri) && uri) {
        named = uri;
    }
    request.answer = screenshot_uri(response, named);
}

void on_called(GObject* source, GAsyncResult* result, gpointer held) {
    const std::unique_ptr<RequestPtr> owned(static_cast<RequestPtr*>(held));
    Request& request = **owned;
    request.call_finished = true;
    GError* raw_error = nullptr;
    const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    const GErrorPtr error(raw_error);
    if (!reply) {
        if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            request.failure =
                std::string("the desktop's screenshot portal is not available: ") + error->message;
        }
        return;
    }
    const char* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    request.handle = handle;
}

gboolean on_timeout(gpointer held) {
    (*static_cast<RequestPtr*>(held))->timed_out = true;
    return G_SOURCE_REMOVE;
}

guint subscribe_response(GDBusConnection* bus, const std::string& path, const RequestPtr& request) {
    return g_dbus_connection_signal_subscribe(bus, portal_name, request_interface, "Response", path.c_str(),
                                              nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response,
                                              hold_request(request), release_request);
}

GVariant* screenshot_options(const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    // No parent window: a Wayland client would have to export one of its surfaces for that.
    return g_variant_new("(sa{sv})", "", &options);
}

std::string next_token() {
    static std::atomic<unsigned> count{0};
    return "kestmor_shot_" + std::to_string(++count);
}

// Asks the portal for a screenshot of the whole desktop and answers the URI of the picture.
std::expected<std::string, std::string> request_screenshot(const std::stop_token& stop,
                                                           std::chrono::milliseconds timeout) {
    ThreadContext context;
    const GObjectPtr<GCancellable> cancellable = adopt(g_cancellable_new());
    // Both run wherever the stop is requested; a waiting call ends at once.
    const std::stop_callback on_stop(stop, [&] {
        g_cancellable_cancel(cancellable.get());
        g_main_context_wakeup(context.get());
    });
    GError* raw_error = nullptr;
    const GObjectPtr<GDBusConnection> bus =
        adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable.get(), &raw_error));
    if (!bus) {
        const GErrorPtr error(raw_error);
        return std::unexpected(std::string("there is no session bus for the desktop's screenshot portal: ") +
                               error->message);
    }
    const auto request = std::make_shared<Request>();
    const std::string token = next_token();
    request->expected_path = portal_request_path(g_dbus_connection_get_unique_name(bus.get()), token);
    // Subscribed before the call: the portal may answer before the call's own reply arrives.
    const SignalSubscription expected(bus.get(),
                                      subscribe_response(bus.get(), request->expected_path, request));
    const AttachedSource deadline(g_timeout_source_new(guint(timeout.count())), context.get(), on_timeout,
                                  hold_request(request), release_request);
    g_dbus_connection_call(bus.get(), portal_name, portal_path, screenshot_interface, "Screenshot",
                           screenshot_options(token), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                           int(timeout.count()), cancellable.get(), on_called, hold_request(request));
    std::optional<SignalSubscription> named;
    while (!request->settled() && !stop.stop_requested()) {
        context.iterate();
        if (request->handle && *request->handle != request->expected_path && !named) {
            named.emplace(bus.get(), subscribe_response(bus.get(), *request->handle, request));
        }
    }
    // The call's callback holds the request and runs on this context: a call still waiting is cancelled and
    // its end awaited, which cancellation makes prompt.
    g_cancellable_cancel(cancellable.get());
    while (!request->call_finished) {
        context.iterate();
    }
    if (request->answer) {
        return *request->answer;
    }
    if (request->failure) {
        return std::unexpected(*request->failure);
    }
    if (request->handle) {
        // Nobody waits for the picture any more: the portal may drop the request.
        g_dbus_connection_call(bus.get(), portal_name, request->handle->c_str(), request_interface, "Close",
                               nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                               nullptr);
        // Sent now: the bus connection may close as soon as this request lets go of it.
        g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    }
    if (stop.stop_requested()) {
        return std::unexpected("the program is ending");
    }
    return std::unexpected("the desktop's screenshot portal did not answer within " +
                           std::to_string(timeout.count() / 1000) + " s");
}

// The picture that `uri` names, read into memory; the file goes when it lies in a temporary folder, where the
// portal leaves every screenshot for its caller to take.
std::expected<RgbaImage, std::string> read_screenshot(const std::string& uri) {
    GError* raw_error = nullptr;
    const GCharPtr file_name(g_filename_from_uri(uri.c_str(), nullptr, &raw_error));
    if (!file_name) {
        const GErrorPtr error(raw_error);
        return std::unexpected("the desktop's screenshot portal named no local file (" + uri + ")");
    }
    const GObjectPtr<GdkPixbuf> pixbuf = adopt(gdk_pixbuf_new_from_file(file_name.get(), &raw_error));
    const GErrorPtr error(raw_error);
    const std::array<std::filesystem::path, 2> temporary_folders{g_get_tmp_dir(), "/tmp"};
    if (lies_in_temporary_folder(file_name.get(), temporary_folders)) {
        std::error_code removal;
        if (!std::filesystem::remove(file_name.get(), removal) && removal) {
            report(std::string("the screenshot ") + file_name.get() +
                   " could not be removed: " + removal.message());
        }
    }
    if (!pixbuf) {
        return std::unexpected(std::string("the desktop's screenshot could not be read: ") + error->message);
    }
    const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
    if (gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 || (channels != 3 && channels != 4)) {
        return std::unexpected("the desktop's screenshot has a pixel format that is not supported");
    }
    const auto width = std::uint32_t(gdk_pixbuf_get_width(pixbuf.get()));
    const auto height = std::uint32_t(gdk_pixbuf_get_height(pixbuf.get()));
    const auto row_stride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf.get()));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    auto picture = RgbaImage::uninitialised(width, height);
    for (std::uint32_t row = 0; row < height; ++row) {
        const guint8* from = pixels + row * row_stride;
        std::uint8_t* to = picture.pixels.get() + row * picture.row_bytes();
        for (std::uint32_t column = 0; column < width; ++column, from += channels, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = channels == 4 ? from[3] : 0xff;
        }
    }
    return picture;
}

} // namespace

PortalScreenCapture::PortalScreenCapture(LayoutReader layout, std::stop_token stop,
                                         std::chrono::milliseconds timeout)
    : m_layout(std::move(layout)), m_stop(std::move(stop)), m_timeout(timeout) {}

std::expected<DisplayId, std::string> PortalScreenCapture::display_at_point(double x, double y) {
    const auto layout = m_layout();
    if (!layout) {
        return std::unexpected(layout.error());
    }
    for (std::size_t index = 0; index < layout->size(); ++index) {
        const LayoutArea& area = (*layout)[index];
        if (x >= area.x && y >= area.y && x < double(area.x) + area.width &&
            y < double(area.y) + area.height) {
            return DisplayId(index);
        }
    }
    return std::unexpected("no display shows the point (" + std::to_string(x) + ", " + std::to_string(y) +
                           ")");
}

std::expected<std::vector<DisplayId>, std::string> PortalScreenCapture::active_displays() {
    const auto layout = m_layout();
    if (!layout) {
        return std::unexpected(layout.error());
    }
    std::vector<DisplayId> ids;
    for (std::size_t index = 0; index < layout->size(); ++index) {
        ids.push_back(DisplayId(index));
    }
    return ids;
}

std::expected<RgbaImage, std::string> PortalScreenCapture::grab(DisplayId display) {
    const auto layout = m_layout();
    if (!layout) {
        return std::unexpected(layout.error());
    }
    if (display >= layout->size()) {
        return std::unexpected("the display is no longer connected");
    }
    const auto uri = request_screenshot(m_stop, m_timeout);
    if (!uri) {
        return std::unexpected(uri.error());
    }
    auto picture = read_screenshot(*uri);
    if (!picture) {
        return std::unexpected(picture.error());
    }
    const auto area = monitor_in_screenshot(*layout, (*layout)[display], picture->width, picture->height);
    if (!area) {
        return std::unexpected(area.error());
    }
    if (area->width == std::int32_t(picture->width) && area->height == std::int32_t(picture->height)) {
        return std::move(*picture);
    }
    return cut_picture(*picture, *area);
}

} // namespace webshell::gtk
