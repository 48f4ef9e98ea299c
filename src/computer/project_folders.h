#pragma once

#include "shared/ui_language.h"

#include <expected>
#include <filesystem>
#include <string>

namespace kestmor {

// The changes to the saved folder list. Each one loads the list, changes it and saves it under one
// process-wide lock, so that two changes from different threads never lose one another's entry.

// The most entries an add leaves in the list.
inline constexpr std::size_t max_project_folders = 30;

// Puts a folder at the front of the list and answers the entry stored: the path with symbolic links, "." and
// ".." resolved (kept as given when that fails) in its display form. Copies of that entry go, and the
// oldest entries beyond 30. A whole drive is refused with a message in `language`, and then the list is not
// touched. The entry is answered even when saving it failed.
std::expected<std::string, std::string> add_project_folder(const std::filesystem::path& path,
                                                           UiLanguage language);

// Removes every entry equal to `folder` byte for byte and saves the rest; the file is written even when
// nothing was removed.
void remove_project_folder(const std::string& folder);

} // namespace kestmor
