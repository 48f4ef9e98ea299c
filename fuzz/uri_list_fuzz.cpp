// Dropped files arrive as a text/uri-list: only absolute local paths without NUL come out, at most one a
// line, and the form in which each is shown is UTF-8 that keeps a well-formed name as it is.
#include "computer/display_path.h"
#include "fuzz_check.h"
#include "webshell/core/percent_encoding.h"
#include "webshell/core/uri_list.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto paths = webshell::file_paths_of_uri_list(text);
    FUZZ_CHECK(paths.size() <= std::size_t(std::ranges::count(text, '\n')) + 1);
    for (const auto& path : paths) {
        const auto& bytes = path.native();
        FUZZ_CHECK(path.is_absolute());
        FUZZ_CHECK(bytes.find('\0') == std::string::npos);
        const auto shown = kestmor::display_path(path);
        FUZZ_CHECK(webshell::is_well_formed_utf8(shown));
        if (webshell::is_well_formed_utf8(bytes)) {
            FUZZ_CHECK(shown == bytes);
        }
    }
    return 0;
}
