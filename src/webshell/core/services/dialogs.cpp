/*
 * Bridges the main-thread picker to its callers. show_picker_then posts show_picker to the main
 * thread with a PickerReply that forwards to the callback. pick blocks a worker thread on a
 * promise that this same callback fulfils. The posted task copies the parent's shared pointer, so
 * the window stays alive until the picker is shown.
 */
#include "webshell/core/services/dialogs.h"

#include <future>

namespace webshell {

void Dialogs::show_picker_then(PickerKind kind, const std::shared_ptr<Window>& parent, PickDone done) {
    if (!parent) {
        done(std::unexpected("a picker needs a parent window"));
        return;
    }
    // Wrapping done in a PickerReply means that a task dropped before it runs still calls done,
    // with "cancelled".
    PickerReply reply([done = std::move(done)](PickedPaths paths) { done(std::move(paths)); });
    m_main_thread.post_detached(
        [this, kind, parent, reply = std::make_shared<PickerReply>(std::move(reply))]() mutable {
            show_picker(kind, *parent, std::move(*reply));
        });
}

std::expected<PickedPaths, std::string> Dialogs::pick(PickerKind kind,
                                                      const std::shared_ptr<Window>& parent) {
    if (m_main_thread.is_current()) {
        return std::unexpected("a picker cannot be waited for on the main thread");
    }
    auto answer = std::make_shared<std::promise<PickOutcome>>();
    auto answered = answer->get_future();
    show_picker_then(kind, parent, [answer](PickOutcome outcome) { answer->set_value(std::move(outcome)); });
    // Blocks until the reply arrives; the main-thread check above keeps a caller from waiting on
    // the thread that must show the picker.
    return answered.get();
}

std::expected<std::optional<std::filesystem::path>, std::string>
Dialogs::pick_folder(const std::shared_ptr<Window>& parent) {
    auto picked = pick(PickerKind::single_folder, parent);
    if (!picked) {
        return std::unexpected(std::move(picked.error()));
    }
    // A cancelled picker and an empty choice both come back as no folder.
    if (!*picked || (*picked)->empty()) {
        return std::nullopt;
    }
    return std::move((*picked)->front());
}

std::expected<PickedPaths, std::string> Dialogs::pick_files(const std::shared_ptr<Window>& parent) {
    return pick(PickerKind::several_files, parent);
}

} // namespace webshell
