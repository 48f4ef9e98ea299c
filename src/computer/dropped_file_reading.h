#pragma once

#include "webshell/core/invoke.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestmor {

// The largest picture and the largest other file that the page may read; a file of exactly the limit is
// still read.
inline constexpr std::uint64_t picture_read_limit = 8'388'608;
inline constexpr std::uint64_t text_read_limit = 524'288;

// Whether any byte is zero.
bool has_nul_byte(std::string_view bytes);

// What the page gets for a dropped file, as an object with `kind` and `data`: a picture (by its name) as
// "image" with its data URL, any other file as "text" with its content unchanged, or "skip" with "big" for a
// file over its limit and "binary" for content with a NUL byte or that is not UTF-8. The size is judged
// before anything is read, and no read goes past the limit even when the file grows meanwhile. Errors: "not
// a file" for anything but a regular file (following symbolic links), and the system's text when the file
// cannot be examined or read.
webshell::InvokeResult read_dropped_file(const std::filesystem::path& path);

} // namespace kestmor
