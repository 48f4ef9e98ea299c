#include "capture/encoding/adler32.h"

#include <gtest/gtest.h>
#include <vector>
#include <zlib.h>

namespace {

TEST(Adler32Combine, EqualsTheChecksumOfTheJoinedBytes) {
    // Lengths around the checksum's modulus (65521) and sums that wrap it, and empty parts on either side.
    std::vector<std::uint8_t> bytes(200'000);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<std::uint8_t>(255 - index * 7 % 13);
    }
    const std::size_t splits[][2] = {{0, 0},       {0, 10},           {10, 0},        {1, 1},
                                     {65521, 5},   {3, 65521},        {65520, 65522}, {131042, 65521},
                                     {7, 199'993}, {100'000, 100'000}};
    for (const auto& [first_length, second_length] : splits) {
        const auto* first = bytes.data();
        const auto* second = bytes.data() + first_length;
        const auto first_adler =
            static_cast<std::uint32_t>(adler32(1, first, static_cast<uInt>(first_length)));
        const auto second_adler =
            static_cast<std::uint32_t>(adler32(1, second, static_cast<uInt>(second_length)));
        const auto whole =
            static_cast<std::uint32_t>(adler32(1, first, static_cast<uInt>(first_length + second_length)));
        EXPECT_EQ(kestmor::adler32_combine(first_adler, second_adler, second_length), whole)
            << first_length << " + " << second_length;
    }
}

} // namespace
