/*
 * Keeps the saved folder list's changes consistent: each add and remove loads the file, edits the
 * list and saves it while holding one static mutex. A single static serial queue lets callers run
 * such changes off the UI thread, in the order they were queued. Entries are the display forms of
 * resolved paths. When a folder's real bytes differ from its display form, they are stored beside
 * the entry and used again when the folder is opened.
 */
#include "computer/project_folders.h"

#include "computer/display_path.h"
#include "computer/folders_file.h"
#include "computer/serial_queue.h"
#include "computer/whole_drive.h"
#include "webshell/core/never_destroyed.h"

#include <algorithm>
#include <mutex>

namespace kestmor {
namespace {

// A function-local static is built on first use in a thread-safe way, whichever thread calls
// first.
std::mutex& folder_list_mutex() {
    static std::mutex mutex;
    return mutex;
}

SerialQueue& folder_list_queue() {
    // Never destroyed: a change under way as the program ends keeps using it.
    static webshell::NeverDestroyed<SerialQueue> queue;
    return queue.get();
}

std::string whole_drive_message(UiLanguage language) {
    return language == UiLanguage::german
               ? "Ein ganzes Laufwerk ist zu viel. Bitte einen Projektordner wählen."
               : "A whole drive is too much. Please pick a project folder.";
}

// canonical fails for a folder that no longer exists or cannot be reached; the path is then used
// as given.
std::filesystem::path resolved_or_given(const std::filesystem::path& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved;
}

} // namespace

std::expected<std::string, std::string> add_project_folder(const std::filesystem::path& path,
                                                           UiLanguage language) {
    const auto folder = resolved_or_given(path);
    if (is_whole_drive(folder)) {
        return std::unexpected(whole_drive_message(language));
    }
    auto entry = display_path(folder);
    // The lock is taken only after the drive check and display form, which need no shared state;
    // the load, edit and save all happen under it.
    const std::scoped_lock lock(folder_list_mutex());
    auto list = load_folder_list();
    // Erasing before inserting moves an existing entry to the front rather than duplicating it;
    // adding a new folder to 30 entries makes 31, and the oldest is cut.
    std::erase(list.folders, entry);
    list.folders.insert(list.folders.begin(), entry);
    if (list.folders.size() > max_project_folders) {
        list.folders.resize(max_project_folders);
    }
    // A name that is not UTF-8 shows with U+FFFD in its entry; its own bytes are kept beside it.
    if (folder.native() != entry) {
        list.paths.insert_or_assign(entry, folder.native());
    } else {
        list.paths.erase(entry);
    }
    save_folder_list(list);
    return entry;
}

// Reads without the lock: saves replace the file whole, so this sees either the old list or the
// new one.
std::optional<std::filesystem::path> listed_folder_path(const std::string& folder) {
    auto list = load_folder_list();
    if (std::ranges::find(list.folders, folder) == list.folders.end()) {
        return std::nullopt;
    }
    const auto bytes = list.paths.find(folder);
    return std::filesystem::path(bytes == list.paths.end() ? folder : bytes->second);
}

webshell::InvokeResult entry_result(std::expected<std::string, std::string> added) {
    if (!added) {
        return std::unexpected(std::move(added.error()));
    }
    return nlohmann::ordered_json(std::move(*added));
}

void remove_project_folder(const std::string& folder) {
    const std::scoped_lock lock(folder_list_mutex());
    auto list = load_folder_list();
    std::erase(list.folders, folder);
    list.paths.erase(folder);
    save_folder_list(list);
}

std::expected<void, std::string> queue_folder_list_change(std::move_only_function<void()> change) {
    return folder_list_queue().post(std::move(change));
}

} // namespace kestmor
