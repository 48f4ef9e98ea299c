#pragma once

#include "webshell/core/main_thread.h"
#include "webshell/core/services/opener.h"

namespace webshell::gtk {

// The system opener through GIO: the desktop's default application for a URI, and for revealing a path the
// file manager's D-Bus interface (org.freedesktop.FileManager1), all asynchronous on the main loop. A request
// without `done` that fails says so on standard error.
class GtkOpener : public Opener {
public:
    explicit GtkOpener(MainThread& main_thread) : m_main_thread(main_thread) {}

    void open_url(std::string url, OpenDone done) override;
    void open_path(std::filesystem::path path, OpenDone done) override;
    void reveal_path(std::filesystem::path path, OpenDone done) override;

private:
    MainThread& m_main_thread;
};

} // namespace webshell::gtk
