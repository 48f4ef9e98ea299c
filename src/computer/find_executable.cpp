#include "computer/find_executable.h"

#include <ranges>
#include <system_error>

namespace kestmor {

std::optional<std::filesystem::path> find_executable(std::string_view name, std::string_view search_path) {
    for (const auto piece : std::views::split(search_path, ':')) {
        const std::filesystem::path folder(std::string_view(piece.begin(), piece.end()));
        // A relative piece names a different file from each working folder: the one checked here would not
        // be the one run from the project folder. Only absolute pieces name one file wherever they are used.
        if (!folder.is_absolute()) {
            continue;
        }
        auto candidate = folder / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace kestmor
