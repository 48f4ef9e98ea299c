#include "computer/find_executable.h"

#include <ranges>
#include <system_error>

namespace kestmor {

std::optional<std::filesystem::path> find_executable(std::string_view name, std::string_view search_path) {
    for (const auto piece : std::views::split(search_path, ':')) {
        auto candidate = std::filesystem::path(std::string_view(piece.begin(), piece.end())) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace kestmor
