#include "quadtree/small_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>

// The grid layers of a top cell on a deep grid hold more than 2^32 entries: the capacity must
// not wrap. The block is reserved, not touched, so it costs address space only.
TEST(SmallListTest, CapacityGoesBeyond32Bits)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer touches its shadow of the whole block";
#endif
    constexpr std::size_t kCount = (std::size_t{1} << 32) + 8;
    SmallList<std::uint8_t, 4> list;
    list.push_back(7);
    try
    {
        list.reserve(kCount);
    }
    catch (const std::bad_alloc&)
    {
        GTEST_SKIP() << "4 GiB of address space is not available";
    }
    EXPECT_GE(list.capacity(), kCount);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], 7);
    list.push_back(8);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back(), 8);
}

// A size whose bytes do not fit a std::size_t is refused as an allocation failure, not
// wrapped into a small block.
TEST(SmallListTest, SizeBeyondTheAddressRangeThrows)
{
    SmallList<std::uint64_t, 1> list;
    // 2^61 + 1 entries of 8 bytes: the byte count wraps to 8.
    EXPECT_THROW(list.reserve((std::size_t{1} << 61) + 1), std::bad_alloc);
    EXPECT_THROW(list.resize(std::numeric_limits<std::size_t>::max()), std::bad_alloc);
    EXPECT_TRUE(list.empty());
}

// The record keeps its size: the inline values or one pointer, and one size word. Level-0
// cells hold six such lists each, so a wider record would cost memory on every grid.
TEST(SmallListTest, RecordIsTheInlineValuesAndOneWord)
{
    EXPECT_EQ(sizeof(SmallList<int, 4>), 4 * sizeof(int) + sizeof(std::size_t));
    EXPECT_EQ(sizeof(SmallList<float, 10>), 10 * sizeof(float) + sizeof(std::size_t));
    EXPECT_EQ(sizeof(SmallList<int, 2>), sizeof(void*) + sizeof(std::size_t));
}
