#pragma once

#include <cstdint>

namespace kestmor {

// Adler-32 (zlib's checksum) of the bytes `first` then `second`, from the checksums of each and the length
// of `second`: strips checked apart make the checksum of the whole.
std::uint32_t adler32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length);

} // namespace kestmor
