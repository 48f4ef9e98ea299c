#pragma once

#include "computer/folders_file_form.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestmor {

// The saved list of project folders lives only in this file and is read afresh at every use, newest entry
// first. A load never fails and a save never reports to its caller, so that a broken or unwritable file
// never stops the Computer window: it only loses the list.

// `computer-folders.json` in the application's data folder; none when the user has no home directory.
std::optional<std::filesystem::path> folders_file_path();

// The saved list in file order; empty when there is no file path, no file, or the file cannot be read or
// does not hold a folder list.
FolderList load_folder_list();

// The saved entries alone.
std::vector<std::string> load_folders();

// Replaces the file with the list, making the missing folders first. The file is replaced whole, so a
// concurrent load, or a crash at any moment, sees the old list or the new one. A failure prints one line.
void save_folder_list(const FolderList& list);

// Saves entries that are their folders' paths.
void save_folders(const std::vector<std::string>& folders);

} // namespace kestmor
