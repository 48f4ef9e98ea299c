#pragma once

#include "webshell/core/services/dialogs.h"

#include <list>
#include <memory>

namespace webshell::gtk {

// The pickers as the desktop's native file choosers, parented to the asking window. Each answers once: with
// the chosen local paths, or "cancelled" when the user cancels, its window goes away or the application
// ends first.
class GtkDialogs : public Dialogs {
public:
    explicit GtkDialogs(MainThread& main_thread);
    ~GtkDialogs() override;

    // Answers every open picker "cancelled" and closes it, so that no worker waits for a picker that the
    // ending application will never show again. Main thread only.
    void cancel_all();

protected:
    void show_picker(PickerKind kind, Window& parent, PickerReply reply) override;

private:
    struct OpenPicker;
    void close(OpenPicker& picker, PickedPaths answer);

    std::list<std::unique_ptr<OpenPicker>> m_open;
};

} // namespace webshell::gtk
