#include "webshell/core/app.h"
#include "webshell/core/diagnostics.h"
#include "webshell/gtk/gtk_app.h"
#include "webshell/gtk/libnotify_notifier.h"
#include "webshell/gtk/single_instance_socket.h"
#include "webshell/linux/process_info.h"
#include "webshell/linux/render_node.h"
#include "webshell/linux/single_instance_name.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>
#include <unistd.h>

namespace webshell {
namespace {

// How long a later launch waits for the running instance to confirm the hand-over. The running instance
// confirms as soon as its loop runs, so this is what a first instance's own start-up may take on a loaded
// machine before a launch that came early gives up on it.
constexpr std::chrono::seconds hand_over_timeout{10};

// Without a GPU, the GL through which web views paint is a software rasteriser, which paints a page several
// times slower than WebKit's own CPU painter: a streamed answer then draws one frame where it could draw
// three. The web processes inherit the setting from this process's environment, so it is made before the
// toolkit, any thread or any web process starts; a choice already in the environment stays.
void paint_with_the_cpu_without_a_gpu() {
    if (!has_render_node()) {
        setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    }
}

// How long a launch that gives up waits for the notification server to take its message.
constexpr std::chrono::seconds notice_timeout{3};

// A launch from the desktop's menu has no terminal that shows its standard error.
void tell_the_desktop_user(const ShellConfig& config, const Notification& notice) {
    if (notice.body.empty()) {
        return;
    }
    if (auto shown = gtk::show_notification_before_exit(config.product_name, config.identifier, notice,
                                                        notice_timeout);
        !shown) {
        report("could not tell the desktop either: " + shown.error());
    }
}

class GtkBackend : public Backend {
public:
    std::expected<std::unique_ptr<App>, std::string> build(AppParts parts) override {
        paint_with_the_cpu_without_a_gpu();
        std::unique_ptr<gtk::SingleInstanceSocket> guard;
        // Each service in its order. Only the single-instance guard acts before the toolkit starts: a later
        // launch hands over and ends here, before it opens the display or makes a window.
        for (const auto& service : parts.services) {
            if (!std::holds_alternative<SingleInstanceService>(service)) {
                continue;
            }
            const SecondLaunch launch{parts.args, current_directory()};
            const auto name = single_instance_name(parts.config.identifier, getuid(), desktop_session());
            auto claim = gtk::SingleInstanceSocket::claim(name, launch, hand_over_timeout);
            if (!claim) {
                report("running without the single-instance guard: " + claim.error());
            } else if (claim->first == gtk::SingleInstanceSocket::Claim::handed_over) {
                std::exit(0);
            } else if (claim->first == gtk::SingleInstanceSocket::Claim::unanswered) {
                report("another instance is running but did not answer within " +
                       std::to_string(hand_over_timeout.count()) + " s; not starting a second one");
                tell_the_desktop_user(parts.config,
                                      std::get<SingleInstanceService>(service).unanswered_notice);
                // Without running destructors: the notification's thread may still be at work.
                std::fflush(nullptr);
                std::_Exit(1);
            } else {
                guard = std::move(claim->second);
            }
        }
        if (!gtk_init_check(nullptr, nullptr)) {
            return std::unexpected("cannot open the display (is DISPLAY set?)");
        }
        return gtk::GtkApp::create(std::move(parts), std::move(guard));
    }
};

} // namespace

std::unique_ptr<Backend> make_backend() {
    return std::make_unique<GtkBackend>();
}

} // namespace webshell
