#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// The one way the program writes a file: a uniquely named temporary file in the same folder, written whole
// and flushed to disk, renamed over the target, then the folder flushed so that the rename itself survives a
// crash. A reader sees the old file or the whole new one, never a part. Missing folders are made first. The
// file gets the permission bits `mode` cut by the process's file-creation mask (umask), as files made by
// open do. The error is a short text that names the failing step and the system's reason.
std::expected<void, std::string>
write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                      std::filesystem::perms mode = std::filesystem::perms(0644));

// What reading a whole file found: its contents, or none when there is no such file; an error otherwise.
std::expected<std::optional<std::string>, std::string> read_whole_file(const std::filesystem::path& path);

} // namespace webshell
