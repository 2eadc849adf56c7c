// The host side of the sort_crc guest program: the same workload runs here,
// checked against independent computations, so that the values it yields are
// the ones the guest must leave at SORT_CRC_RESULT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../guest/tests/sort_crc.h"

namespace {

// Bitwise CRC-32 without a table, as an independent reference.
uint32_t referenceCrc(const uint8_t* bytes, size_t length)
{
    // The register starts at all ones and is inverted on return, so a length of 0 gives
    // ~0xFFFFFFFF = 0.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < length; i++) {
        crc ^= bytes[i];
        // 0u - (crc & 1) is all ones when the bit shifted out is 1 and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Rebuilds the unsorted input from the seed, apart from the code under test. The 32-bit state
// wraps on overflow, and the values stay below 1000003.
std::vector<uint32_t> sequence()
{
    std::vector<uint32_t> values(SORT_CRC_COUNT);
    uint32_t state = SORT_CRC_SEED;
    for (uint32_t& v : values) {
        state = state * 1103515245u + 12345u;
        v = (state >> 7) % 1000003u;
    }
    return values;
}

TEST(GuestSortCrc, TableCrcMatchesKnownValues)
{
    uint32_t table[256];
    sortCrcMakeTable(table);
    const char* check = "123456789";
    // sortCrcUpdate works on the raw register, so the caller supplies the all-ones start and the
    // final inversion. 0xCBF43926 is the standard CRC-32 check value for these nine digits.
    EXPECT_EQ(~sortCrcUpdate(table, 0xFFFFFFFF, reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
    EXPECT_EQ(~sortCrcUpdate(table, 0xFFFFFFFF, nullptr, 0), 0u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
}

TEST(GuestSortCrc, SortHandlesDuplicatesAndEdges)
{
    const std::vector<std::vector<uint32_t>> cases = {
        {}, {5}, {2, 1}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
        {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
        {0xFFFFFFFF, 0, 0x80000000, 0x7FFFFFFF, 1, 0xFFFFFFFF, 0, 2, 9, 9, 4, 4, 8, 0x80000001},
    };
    // Taken by value, because the sort works in place and the cases are const.
    for (std::vector<uint32_t> values : cases) {
        std::vector<uint32_t> expected = values;
        std::sort(expected.begin(), expected.end());
        // The upper bound is the last index, inclusive, so an empty vector would pass -1.
        if (!values.empty())
            sortCrcQuick(values.data(), 0, static_cast<int32_t>(values.size()) - 1);
        EXPECT_EQ(values, expected);
    }
}

TEST(GuestSortCrc, ResultMatchesIndependentComputation)
{
    std::vector<uint32_t> buffer(SORT_CRC_COUNT);
    uint32_t table[256];
    SortCrcResult result;
    // A field that sortCrcRun leaves unwritten keeps 0xEE bytes and fails its comparison below.
    std::memset(&result, 0xEE, sizeof result);
    sortCrcRun(&result, buffer.data(), table);

    std::vector<uint32_t> expected = sequence();
    ASSERT_GT(std::adjacent_find(expected.begin(), expected.end(), std::greater<>()), expected.begin())
        << "the generated sequence must start unsorted";
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(buffer, expected);

    std::vector<uint8_t> bytes;
    uint32_t checksum = 0;
    for (uint32_t v : expected) {
        // Lowest byte first, as the little-endian guest holds a word: 0x01020304 gives 04 03 02
        // 01.
        for (int k = 0; k < 4; k++)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
        uint32_t sum = checksum + v;
        // Rotating left by one after each addition makes the sum depend on order: 1 then 2 gives
        // 8, 2 then 1 gives 10.
        checksum = sum << 1 | sum >> 31;
    }
    EXPECT_EQ(result.magic, SORT_CRC_MAGIC);
    EXPECT_EQ(result.crc, referenceCrc(bytes.data(), bytes.size()));
    EXPECT_EQ(result.sorted, 1u);
    EXPECT_EQ(result.checksum, checksum);
    EXPECT_EQ(result.count, SORT_CRC_COUNT);
    EXPECT_EQ(result.minimum, expected.front());
    EXPECT_EQ(result.maximum, expected.back());
}

}  // namespace
