/*
 * Turns the pieces of a screenshot taken through the desktop portal into results that need no bus
 * connection. The request's object path is built from the caller's unique name and token. A
 * Response's code and URI become the picture's URI or a text for the user. A file is tested
 * against temporary folders by normalised path. A monitor's layout rectangle is mapped to pixels
 * of the whole-layout picture and then cut out. The functions share no state;
 * monitor_in_screenshot yields an area clamped inside the picture, which is what cut_picture
 * needs.
 */
#include "webshell/linux/screenshot_portal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace webshell {

// Example: unique name ":1.42" with token "t1" gives ".../request/1_42/t1"; a name without a
// leading colon only has its dots replaced.
std::string portal_request_path(std::string_view unique_name, std::string_view handle_token) {
    // The portal names the request after the caller's unique name without its colon, dots made underscores.
    std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
    std::ranges::replace(sender, '.', '_');
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + std::string(handle_token);
}

std::expected<std::string, std::string> screenshot_uri(std::uint32_t response,
                                                       const std::optional<std::string>& uri) {
    // Only response 0 with a non-empty URI succeeds; an empty string counts as no picture, and an
    // unknown code is reported with its number.
    switch (response) {
    case 0:
        if (!uri || uri->empty()) {
            return std::unexpected("the desktop's screenshot portal answered without a picture");
        }
        return *uri;
    case 1:
        return std::unexpected("the desktop's screenshot portal refused the screenshot (cancelled)");
    case 2:
        return std::unexpected("the desktop's screenshot portal refused the screenshot (it failed or "
                               "the request was ended)");
    default:
        return std::unexpected("the desktop's screenshot portal refused the screenshot (response " +
                               std::to_string(response) + ")");
    }
}

// A relative file never counts. A relative folder or a root such as "/" is skipped, so a root in
// the list cannot make every path temporary. The folder itself gives "." and is not inside it.
// Example: "/tmp/a/b" against "/tmp/" gives "a/b", which is inside; "/tmp/../home/x" normalises to
// "/home/x", gives "../home/x" and is outside.
bool lies_in_temporary_folder(const std::filesystem::path& file,
                              std::span<const std::filesystem::path> temporary_folders) {
    const auto normal_file = file.lexically_normal();
    if (!normal_file.is_absolute()) {
        return false;
    }
    return std::ranges::any_of(temporary_folders, [&](const std::filesystem::path& folder) {
        const auto normal_folder = folder.lexically_normal();
        if (!normal_folder.is_absolute() || normal_folder == normal_folder.root_path()) {
            return false;
        }
        const auto inside = normal_file.lexically_relative(normal_folder);
        return !inside.empty() && *inside.begin() != ".." && inside != ".";
    });
}

namespace {

// A layout coordinate as a picture coordinate: scaled, rounded to the nearest pixel and kept inside.
std::int32_t to_picture(std::int64_t offset, double scale, std::uint32_t limit) {
    const double scaled = std::round(double(offset) * scale);
    // The limit is inclusive, so the far edge of the rightmost or lowest monitor maps to exactly
    // the picture's width or height.
    return std::int32_t(std::clamp(scaled, 0.0, double(limit)));
}

} // namespace

std::expected<LayoutArea, std::string> monitor_in_screenshot(std::span<const LayoutArea> layout,
                                                             const LayoutArea& monitor,
                                                             std::uint32_t picture_width,
                                                             std::uint32_t picture_height) {
    if (layout.empty() || picture_width == 0 || picture_height == 0) {
        return std::unexpected("the screenshot shows no monitor");
    }
    // The bounding box starts from the first area and grows to cover every area; the sums are
    // taken in 64 bits, so x plus width cannot overflow.
    std::int64_t left = layout.front().x;
    std::int64_t top = layout.front().y;
    std::int64_t right = left + layout.front().width;
    std::int64_t bottom = top + layout.front().height;
    for (const LayoutArea& area : layout) {
        left = std::min<std::int64_t>(left, area.x);
        top = std::min<std::int64_t>(top, area.y);
        right = std::max<std::int64_t>(right, std::int64_t(area.x) + area.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t(area.y) + area.height);
    }
    // A box with no extent would make the scales below infinite.
    if (right <= left || bottom <= top) {
        return std::unexpected("the screenshot shows no monitor");
    }
    // A compositor draws the whole layout at one scale (that of its densest monitor), which is the picture's
    // size against the layout's.
    const double scale_x = double(picture_width) / double(right - left);
    // Example: two 1920x1080 monitors at x 0 and 1920 in a 7680x2160 picture give scale 2 on both
    // axes, so the second monitor becomes x 3840, y 0, 3840 wide and 2160 high.
    const double scale_y = double(picture_height) / double(bottom - top);
    const std::int32_t x0 = to_picture(monitor.x - left, scale_x, picture_width);
    const std::int32_t y0 = to_picture(monitor.y - top, scale_y, picture_height);
    const std::int32_t x1 =
        to_picture(std::int64_t(monitor.x) + monitor.width - left, scale_x, picture_width);
    const std::int32_t y1 =
        to_picture(std::int64_t(monitor.y) + monitor.height - top, scale_y, picture_height);
    // A monitor wholly outside the layout's box is clamped to one edge on both sides, which gives
    // zero width or height and ends here.
    if (x1 <= x0 || y1 <= y0) {
        return std::unexpected("the screenshot does not show the monitor");
    }
    return LayoutArea{x0, y0, x1 - x0, y1 - y0};
}

// Rows are copied one at a time because the area's rows are not contiguous in the source; source
// rows are stepped by picture.width times four bytes. Nothing here checks that the area lies
// inside the picture.
RgbaImage cut_picture(const RgbaImage& picture, const LayoutArea& area) {
    auto part = RgbaImage::uninitialised(std::uint32_t(area.width), std::uint32_t(area.height));
    for (std::int32_t row = 0; row < area.height; ++row) {
        const std::uint8_t* from =
            picture.pixels.get() + (std::size_t(area.y + row) * picture.width + std::size_t(area.x)) * 4;
        std::memcpy(part.pixels.get() + std::size_t(row) * part.row_bytes(), from, part.row_bytes());
    }
    return part;
}

} // namespace webshell
