#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestmor {

// "data:<mime>;base64,<the bytes in standard padded base64>", the one form in which pictures cross between
// the host and its pages. Built in place in one string, since a shot's text can reach several megabytes.
std::string data_url(std::string_view mime, std::span<const std::uint8_t> bytes);

} // namespace kestmor
