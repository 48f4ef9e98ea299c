// The portal screen capture against a stand-in desktop portal on a private session bus: the picture comes
// back cut to the asked monitor even when the portal answers before its call returns, a picture in a
// temporary folder is removed and one elsewhere kept, and a refusal, a missing portal, a portal that never
// answers and the program's end each give a clear error instead of a hang.
#include "webshell/gtk/portal_screen_capture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using webshell::LayoutArea;
using webshell::RgbaImage;
using webshell::gtk::PortalScreenCapture;

// How the stand-in answers a Screenshot call.
enum class Answer {
    // The Response signal goes out before the call's own reply, as a quick portal may send it.
    picture_before_reply,
    // The Response carries code 1 and no picture.
    refusal,
    // The request is registered and its handle returned, but no Response is ever sent, so only the
    // caller's timeout or stop ends the wait.
    never,
};

// Introspection data for the one method served on the portal's object; the out argument is the
// request handle's path.
constexpr const char* screenshot_xml = R"(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg direction="in" type="s"/><arg direction="in" type="a{sv}"/><arg direction="out" type="o"/>
    </method>
  </interface>
</node>)";
// Registered at each request handle, so that a Close sent to a dropped request reaches on_call and
// is counted.
constexpr const char* request_xml = R"(<node>
  <interface name="org.freedesktop.portal.Request"><method name="Close"/></interface>
</node>)";

// org.freedesktop.portal.Desktop on a connection of its own, served from a thread of its own.
class StandInPortal {
public:
    // Blocks until the serving thread has tried to own the portal name, so a case never calls
    // before the portal is there. The thread holds `ready` by reference; serve touches it only up
    // to set_value, which comes before get returns and the promise goes out of scope.
    StandInPortal(Answer answer, std::string uri) : m_answer(answer), m_uri(std::move(uri)) {
        std::promise<bool> ready;
        auto owned = ready.get_future();
        m_thread = std::jthread([this, &ready] { serve(ready); });
        EXPECT_TRUE(owned.get()) << "the stand-in portal did not get its name";
    }
    // Quitting the loop lets serve close the connection and free what it made, on its own thread,
    // before join returns.
    ~StandInPortal() {
        g_main_loop_quit(m_loop);
        m_thread.join();
    }

    // Read on the test thread while on_call counts on the serving thread, hence the atomics.
    int close_calls() const { return m_close_calls.load(); }
    int screenshot_calls() const { return m_screenshot_calls.load(); }

private:
    // Runs wholly on the portal's own thread. It pushes a context of its own so that this loop,
    // not the test's, dispatches the object's calls. It opens a private connection so the capture
    // under test sees the portal as a separate peer with its own unique name. A failure to connect
    // is reported through `ready` as false.
    void serve(std::promise<bool>& ready) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        m_loop = g_main_loop_new(context, FALSE);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        m_bus = address ? g_dbus_connection_new_for_address_sync(
                              address,
                              GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                              nullptr, nullptr, nullptr)
                        : nullptr;
        g_free(address);
        if (!m_bus) {
            ready.set_value(false);
            return;
        }
        m_screenshot = g_dbus_node_info_new_for_xml(screenshot_xml, nullptr);
        m_request = g_dbus_node_info_new_for_xml(request_xml, nullptr);
        // Static because GDBus keeps the pointer while the object stays registered; both
        // registered objects share on_call, which tells them apart by method name.
        static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(m_bus, "/org/freedesktop/portal/desktop",
                                          m_screenshot->interfaces[0], &vtable, this, nullptr, nullptr);
        // Asks the bus for the name with a synchronous call rather than g_bus_own_name, so
        // ownership is settled before the constructor is released.
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        guint32 result = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        // 1: the primary owner.
        ready.set_value(result == 1);
        // Serves until the destructor quits the loop; cleanup then runs in reverse order of
        // creation, popping the context last.
        g_main_loop_run(m_loop);
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
        g_dbus_node_info_unref(m_screenshot);
        g_dbus_node_info_unref(m_request);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Handles Screenshot on the portal object and Close on any request object. For Screenshot it
    // builds the handle, registers it, may send Response to the caller and only then returns the
    // handle, so the signal leaves before the reply does.
    static void on_call(GDBusConnection* bus, const char* sender, const char* path, const char*,
                        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer self) {
        auto& portal = *static_cast<StandInPortal*>(self);
        if (std::string_view(method) == "Close") {
            ++portal.m_close_calls;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        ++portal.m_screenshot_calls;
        GVariant* options = g_variant_get_child_value(parameters, 1);
        // Kept when the caller sent no handle_token.
        const char* token = "none";
        g_variant_lookup(options, "handle_token", "&s", &token);
        // Defaults to interactive, so only a call that asks for no dialog gets a picture.
        gboolean interactive = TRUE;
        g_variant_lookup(options, "interactive", "b", &interactive);
        // The request's path, as the portal makes it: the caller's name without its colon, dots as
        // underscores.
        std::string caller(sender + 1);
        std::ranges::replace(caller, '.', '_');
        const std::string handle = std::string(path) + "/request/" + caller + "/" + token;
        g_variant_unref(options);
        // Registered with the same handler so that Close calls on this handle are counted.
        static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus, handle.c_str(), portal.m_request->interfaces[0], &vtable, self,
                                          nullptr, nullptr);
        if (portal.m_answer != Answer::never) {
            GVariantBuilder results;
            g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
            if (portal.m_answer == Answer::picture_before_reply && !interactive) {
                g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(portal.m_uri.c_str()));
            }
            // 0 for a delivered picture, 1 for everything else, including a picture_before_reply
            // call that asked to be interactive; the refusal case expects 1 to read as cancelled.
            const guint32 response = portal.m_answer == Answer::picture_before_reply && !interactive ? 0 : 1;
            // Addressed to the caller alone; g_variant_new consumes the builder's contents.
            g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request",
                                          "Response", g_variant_new("(ua{sv})", response, &results), nullptr);
        }
        // The reply with the handle follows the signal, the order the first case depends on.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    }

    Answer m_answer;
    std::string m_uri;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_bus = nullptr;
    GDBusNodeInfo* m_screenshot = nullptr;
    GDBusNodeInfo* m_request = nullptr;
    std::atomic<int> m_close_calls{0};
    std::atomic<int> m_screenshot_calls{0};
    std::jthread m_thread;
};

// What the pattern has at a pixel: neighbours differ in every channel.
std::array<std::uint8_t, 3> pattern_rgb(int x, int y) {
    // Each channel wraps modulo 256 through the uint8_t cast; for example (1, 0) gives {7, 1, 13}
    // and (0, 1) gives {1, 3, 5}.
    return {std::uint8_t(x * 7 + y), std::uint8_t(x ^ (y * 3)), std::uint8_t(y * 5 + x * 13)};
}

// A PNG of the pattern, as a portal leaves a screenshot.
void save_pattern(const std::filesystem::path& path, int width, int height) {
    // Opaque RGB, three bytes a pixel; rows are reached through the rowstride, which may be wider
    // than width times three.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto rgb = pattern_rgb(x, y);
            std::copy(rgb.begin(), rgb.end(), pixels + y * stride + x * 3);
        }
    }
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
}

std::string uri_of(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text(uri);
    g_free(uri);
    return text;
}

// A folder of the case's own under `parent`, removed with the case.
class Folder {
public:
    // The process id and a count shared by all folders keep names apart across parallel test
    // processes and between folders in one process.
    explicit Folder(const std::filesystem::path& parent)
        : m_path(parent /
                 ("kestmor-portal-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count))) {
        std::filesystem::create_directories(m_path);
    }
    // Removes whatever the case left, including a picture the capture kept.
    ~Folder() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }

private:
    static inline int count = 0;
    std::filesystem::path m_path;
};

// Two monitors side by side, the second lower and smaller.
const std::vector<LayoutArea> two_monitors{{0, 0, 40, 30}, {40, 10, 24, 16}};

// The layout is copied into a provider that always succeeds; a default stop token never stops, and
// 20 s matters only if the portal stalls.
PortalScreenCapture capture_of(std::vector<LayoutArea> layout, std::stop_token stop = {},
                               std::chrono::milliseconds timeout = 20s) {
    return PortalScreenCapture(
        [layout] { return std::expected<std::vector<LayoutArea>, std::string>(layout); }, std::move(stop),
        timeout);
}

// Pixels are packed four bytes each with no row padding, so pixel (x, y) sits at (y * width + x) *
// 4; each must match the pattern at the area's offset, with alpha 255 since the saved PNG has
// none.
void expect_pattern(const RgbaImage& picture, const LayoutArea& area) {
    ASSERT_EQ(picture.width, std::uint32_t(area.width));
    ASSERT_EQ(picture.height, std::uint32_t(area.height));
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const std::uint8_t* pixel = picture.pixels.get() + (std::size_t(y) * picture.width + x) * 4;
            const auto rgb = pattern_rgb(area.x + x, area.y + y);
            ASSERT_EQ(std::vector<int>({pixel[0], pixel[1], pixel[2], pixel[3]}),
                      std::vector<int>({rgb[0], rgb[1], rgb[2], 255}))
                << "at " << x << "," << y;
        }
    }
}

TEST(PortalScreenCapture, CutsTheMonitorFromAPictureThatCameBeforeTheReply) {
    // Under the system temporary folder, where the capture is expected to delete the screenshot
    // after reading it.
    const Folder temporary(g_get_tmp_dir());
    const auto shot = temporary.path() / "shot.png";
    // Drawn at twice the layout's scale.
    save_pattern(shot, 128, 60);
    const StandInPortal portal(Answer::picture_before_reply, uri_of(shot));
    auto capture = capture_of(two_monitors);

    ASSERT_EQ(capture.active_displays().value(), (std::vector<webshell::DisplayId>{0, 1}));
    // (50, 20) lies in the second monitor, which spans x 40 to 63 and y 10 to 25, so the display
    // found is 1.
    const auto display = capture.display_at_point(50, 20);
    ASSERT_TRUE(display) << display.error();
    const auto picture = capture.grab(*display);
    ASSERT_TRUE(picture) << picture.error();
    // The layout's bounds are 64 by 30 and the picture 128 by 60, a scale of 2, so monitor {40,
    // 10, 24, 16} becomes {80, 20, 48, 32} in the picture.
    expect_pattern(*picture, {80, 20, 48, 32});
    EXPECT_FALSE(std::filesystem::exists(shot)) << "a screenshot in a temporary folder is removed";
}

TEST(PortalScreenCapture, KeepsAPictureOutsideTheTemporaryFolders) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    // A folder under HOME lies outside the temporary folders, so the capture must leave the file
    // there; Folder removes it afterwards.
    const Folder pictures(home);
    const auto shot = pictures.path() / "shot.png";
    save_pattern(shot, 64, 30);
    const StandInPortal portal(Answer::picture_before_reply, uri_of(shot));
    auto capture = capture_of(two_monitors);
    const auto picture = capture.grab(0);
    ASSERT_TRUE(picture) << picture.error();
    // This picture matches the layout's 64 by 30 bounds, a scale of 1, so monitor 0 is cut as it
    // stands.
    expect_pattern(*picture, {0, 0, 40, 30});
    EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST(PortalScreenCapture, ARefusalOrAMissingPortalSaysSo) {
    // One capture serves both halves, so the missing-portal error comes from an object that has
    // already talked to a portal.
    auto capture = capture_of(two_monitors);
    {
        const StandInPortal portal(Answer::refusal, "");
        const auto refused = capture.grab(0);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("refused the screenshot (cancelled)"), std::string::npos)
            << refused.error();
    }
    // The portal's scope has ended: its connection is closed and the name has no owner.
    const auto missing = capture.grab(0);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("org.freedesktop.portal.Desktop"), std::string::npos) << missing.error();
    EXPECT_FALSE(capture.grab(2)) << "a display that is not in the layout";
}

TEST(PortalScreenCapture, APortalThatNeverAnswersTimesOutAndIsToldToDropTheRequest) {
    const StandInPortal portal(Answer::never, "");
    // 300 ms keeps the case short; the portal registers the request but never sends Response.
    auto capture = capture_of(two_monitors, {}, 300ms);
    const auto silent = capture.grab(0);
    ASSERT_FALSE(silent);
    EXPECT_NE(silent.error().find("did not answer"), std::string::npos) << silent.error();
    // The Close call goes out without waiting; a later request on the same bus comes after it.
    const auto again = capture.grab(0);
    EXPECT_FALSE(again);
    // Counted when the capture sends Close to the handle it gave up on.
    EXPECT_GE(portal.close_calls(), 1);
}

TEST(PortalScreenCapture, TheProgramsEndCutsTheWaitShort) {
    const StandInPortal portal(Answer::never, "");
    std::stop_source stop;
    // Far longer than the case's own time limit: only the stop can end this wait in time.
    auto capture = capture_of(two_monitors, stop.get_token(), 600s);
    std::optional<std::expected<RgbaImage, std::string>> ended;
    // grab blocks, so it runs on a thread of its own while this thread requests the stop; `ended`
    // is read only after the join.
    std::jthread waiting([&] { ended = capture.grab(0); });
    // Waits for the Screenshot call to arrive, so the stop lands while grab waits for a Response
    // rather than before it calls.
    while (portal.screenshot_calls() == 0) {
        std::this_thread::sleep_for(10ms);
    }
    stop.request_stop();
    waiting.join();
    ASSERT_TRUE(ended);
    ASSERT_FALSE(*ended);
    EXPECT_EQ(ended->error(), "the program is ending");
}

} // namespace
