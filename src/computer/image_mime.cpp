/*
 * Maps a path's last component to an image MIME type by looking up its extension, in lower case,
 * in a five-entry table; jpg and jpeg share one type.
 */
#include "computer/image_mime.h"

#include "computer/last_component.h"

#include <array>
#include <string>
#include <utility>

namespace kestmor {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> picture_types{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
}};

// Only A to Z change, so other bytes, including those of non-ASCII names, pass through untouched
// and no locale is involved.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return lower;
}

} // namespace

std::optional<std::string_view> image_mime(const std::filesystem::path& path) {
    const auto name = last_component(path);
    if (!name) {
        return std::nullopt;
    }
    const std::string& text = name->native();
    const auto dot = text.rfind('.');
    // A leading dot begins a hidden name, not an extension.
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    // "Photo.JPG" has its last dot at 5, so "JPG" lowers to "jpg" and answers image/jpeg;
    // "a.tar.png" looks only at "png".
    const std::string extension = ascii_lower(std::string_view(text).substr(dot + 1));
    for (const auto& [known, mime] : picture_types) {
        if (extension == known) {
            return mime;
        }
    }
    return std::nullopt;
}

} // namespace kestmor
