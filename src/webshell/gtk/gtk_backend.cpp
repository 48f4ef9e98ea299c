#include "webshell/core/app.h"
#include "webshell/gtk/gtk_app.h"
#include "webshell/gtk/single_instance_socket.h"
#include "webshell/linux/process_info.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>

namespace webshell {
namespace {

class GtkBackend : public Backend {
public:
    std::expected<std::unique_ptr<App>, std::string> build(AppParts parts) override {
        std::unique_ptr<gtk::SingleInstanceSocket> guard;
        // Each service in its order. Only the single-instance guard acts before the toolkit starts: a later
        // launch hands over and ends here, before it opens the display or makes a window.
        for (const auto& service : parts.services) {
            if (!std::holds_alternative<SingleInstanceService>(service)) {
                continue;
            }
            const SecondLaunch launch{parts.args, current_directory()};
            auto claim = gtk::SingleInstanceSocket::claim(parts.config.identifier, launch);
            if (!claim) {
                std::string program = parts.config.product_name;
                std::ranges::transform(program, program.begin(),
                                       [](unsigned char c) { return char(std::tolower(c)); });
                std::fprintf(stderr, "%s: running without the single-instance guard: %s\n", program.c_str(),
                             claim.error().c_str());
            } else if (claim->first == gtk::SingleInstanceSocket::Claim::handed_over) {
                std::exit(0);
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
