#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace webshell {

// Standard base64 (RFC 4648 alphabet "+/") with "=" padding. A plain table encoder: it runs several times
// faster than libsodium's constant-time one, which only matters for secrets we never encode here.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

} // namespace webshell
