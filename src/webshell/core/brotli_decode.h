#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace webshell {

// Decompresses one whole Brotli stream. The output grows as needed, with no limit guessed from the input
// size. Fails on a corrupt or truncated stream and on bytes left over after the stream's end.
std::expected<std::string, std::string> brotli_decode(std::span<const std::uint8_t> stream);

} // namespace webshell
