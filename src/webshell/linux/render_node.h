#pragma once

#include <filesystem>

namespace webshell {

// Whether the folder of the kernel's graphics devices (/dev/dri) holds a render node (renderD<n>): the
// device through which a program draws on a GPU without owning a display. Without one, any GL is a
// software rasteriser.
bool has_render_node(const std::filesystem::path& devices = "/dev/dri");

} // namespace webshell
