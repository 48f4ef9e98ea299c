#include "computer/project_folders.h"

#include "computer/display_path.h"
#include "computer/folders_file.h"
#include "computer/whole_drive.h"

#include <algorithm>
#include <mutex>

namespace kestmor {
namespace {

std::mutex& folder_list_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string whole_drive_message(UiLanguage language) {
    return language == UiLanguage::german
               ? "Ein ganzes Laufwerk ist zu viel. Bitte einen Projektordner wählen."
               : "A whole drive is too much. Please pick a project folder.";
}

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
    const std::scoped_lock lock(folder_list_mutex());
    auto folders = load_folders();
    std::erase(folders, entry);
    folders.insert(folders.begin(), entry);
    if (folders.size() > max_project_folders) {
        folders.resize(max_project_folders);
    }
    save_folders(folders);
    return entry;
}

void remove_project_folder(const std::string& folder) {
    const std::scoped_lock lock(folder_list_mutex());
    auto folders = load_folders();
    std::erase(folders, folder);
    save_folders(folders);
}

} // namespace kestmor
