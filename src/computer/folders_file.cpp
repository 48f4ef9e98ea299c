#include "computer/folders_file.h"

#include "computer/folders_file_form.h"
#include "config/app_identifier.h"
#include "webshell/core/diagnostics.h"
#include "webshell/linux/atomic_file.h"
#include "webshell/linux/process_info.h"

namespace kestmor {
namespace {

// Read and write for everyone, cut by the user's file-creation mask like any file the user makes.
constexpr auto folders_file_mode = std::filesystem::perms(0666);

} // namespace

std::optional<std::filesystem::path> folders_file_path() {
    const auto data_directory = webshell::application_data_directory(app_identifier);
    if (!data_directory) {
        return std::nullopt;
    }
    return *data_directory / "computer-folders.json";
}

FolderList load_folder_list() {
    const auto path = folders_file_path();
    if (!path) {
        return {};
    }
    // An unreadable or foreign file reads as an empty list without a word: the next change overwrites it.
    const auto contents = webshell::read_whole_file(*path);
    if (!contents || !*contents) {
        return {};
    }
    return parse_folder_list(**contents).value_or(FolderList());
}

std::vector<std::string> load_folders() {
    return std::move(load_folder_list().folders);
}

void save_folders(const std::vector<std::string>& folders) {
    save_folder_list(FolderList{folders, {}});
}

void save_folder_list(const FolderList& list) {
    const auto path = folders_file_path();
    if (!path) {
        webshell::report("cannot save the project folders: no home directory");
        return;
    }
    const auto written = webshell::write_file_atomically(*path, folders_file_text(list), folders_file_mode);
    if (!written) {
        webshell::report("cannot save the project folders to " + path->string() + ": " + written.error());
    }
}

} // namespace kestmor
