#pragma once

#include "shared/ui_language.h"
#include "webshell/core/invoke.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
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

// The folder that a listed entry stands for: its own bytes, also for a name that is not UTF-8 and shows
// with U+FFFD in the entry; none when the entry is not listed.
std::optional<std::filesystem::path> listed_folder_path(const std::string& folder);

// The answer of a command that added a folder: the entry as a JSON text, or the error.
webshell::InvokeResult entry_result(std::expected<std::string, std::string> added);

// Removes every entry equal to `folder` byte for byte and saves the rest; the file is written even when
// nothing was removed.
void remove_project_folder(const std::string& folder);

// Runs `change` on the one thread of the folder list's changes, after every change queued before it: the
// commands' saves (a write and two flushes to disk) never hold the UI thread, and they land in the order in
// which the page asked for them. When the thread cannot be started, `change` is dropped and the error
// comes back.
std::expected<void, std::string> queue_folder_list_change(std::move_only_function<void()> change);

} // namespace kestmor
