#pragma once

#include "webshell/core/rgba_image.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// The parts of a screenshot through the desktop portal that need no bus: where the portal's answer will
// come from, what the answer means, which file is ours to remove, and which part of the picture shows
// which monitor.

// The object path of the request that a portal call with `handle_token` makes for the connection with bus
// name `unique_name` (":1.42"): known before the call, so that its Response signal can be subscribed to
// before it can be sent.
std::string portal_request_path(std::string_view unique_name, std::string_view handle_token);

// The picture's URI of a Screenshot request's Response: response 0 with a "uri"; otherwise why there is
// none, in words for the user.
std::expected<std::string, std::string> screenshot_uri(std::uint32_t response,
                                                       const std::optional<std::string>& uri);

// Whether `file` lies in one of `temporary_folders` (or a folder below one), judged on the normalised
// paths, so that "/tmp/../home" is not taken for a temporary folder.
bool lies_in_temporary_folder(const std::filesystem::path& file,
                              std::span<const std::filesystem::path> temporary_folders);

// A rectangle of the desktop's logical layout (where the compositor places monitors), or of a picture's
// pixels.
struct LayoutArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The pixels of a screenshot of the whole layout (every monitor in `layout`, the picture's size against
// their bounding box giving its scale) that show `monitor`; fails when the picture shows no part of it.
std::expected<LayoutArea, std::string> monitor_in_screenshot(std::span<const LayoutArea> layout,
                                                             const LayoutArea& monitor,
                                                             std::uint32_t picture_width,
                                                             std::uint32_t picture_height);

// The `area` of `picture` (which must lie inside it) as a picture of its own.
RgbaImage cut_picture(const RgbaImage& picture, const LayoutArea& area);

} // namespace webshell
