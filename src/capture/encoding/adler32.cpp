#include "capture/encoding/adler32.h"

namespace kestmor {
namespace {

constexpr std::uint64_t modulus = 65521;

} // namespace

// An Adler-32 is A = 1 + the sum of the bytes and B = the sum of A after each byte, both modulo 65521.
// After `first`, every byte of `second` adds first's A - 1 once more to B, hence the product below.
std::uint32_t adler32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
    const std::uint64_t first_a = first & 0xffff;
    const std::uint64_t first_b = first >> 16;
    const std::uint64_t second_a = second & 0xffff;
    const std::uint64_t second_b = second >> 16;
    const std::uint64_t a = (first_a + second_a + modulus - 1) % modulus;
    const std::uint64_t b =
        (first_b + second_b + (second_length % modulus) * ((first_a + modulus - 1) % modulus)) % modulus;
    return static_cast<std::uint32_t>((b << 16) | a);
}

} // namespace kestmor
