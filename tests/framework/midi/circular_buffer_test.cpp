/*
 * Checks the arithmetic of the byte ring: data comes out in the order it went in, even across the
 * end of the block, and a transfer is shortened to what fits or what is there. The tests follow
 * count and free space, which together make up the allocated size.
 */
#include "CCircularBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

TEST(CircularBuffer, WrapsAtTheEndOfTheBlock)
{
    CCircularBuffer ring;
    ASSERT_TRUE(ring.allocate(7680));
    // Moving 7675 bytes in and out leaves the ring empty, but with both positions five bytes short
    // of the end.
    std::vector<char> filler(7675, 'x');
    ASSERT_EQ(ring.write(filler.data(), 7675), 7675);
    std::vector<char> sink(7675);
    ASSERT_EQ(ring.read(sink.data(), 7675), 7675);
    ASSERT_EQ(ring.count(), 0);

    // Write position 7675: five bytes at the end, five at the start.
    char ten[10];
    std::iota(ten, ten + 10, 1);
    EXPECT_EQ(ring.write(ten, 10), 10);
    EXPECT_EQ(ring.count(), 10);
    EXPECT_EQ(ring.freeSpace(), 7670);
    char back[10] = {};
    EXPECT_EQ(ring.read(back, 10), 10);
    EXPECT_EQ(std::vector<char>(back, back + 10), std::vector<char>(ten, ten + 10));
    EXPECT_EQ(ring.count(), 0);
}

TEST(CircularBuffer, WriteIsCutToTheFreeSpaceAndReadToTheCount)
{
    CCircularBuffer ring(true);
    ASSERT_TRUE(ring.allocate(16));
    char data[20] = {};
    // A short transfer is no error: 16 of 20 bytes go in, and the return value tells the caller
    // so.
    EXPECT_EQ(ring.write(data, 20), 16);
    EXPECT_EQ(ring.freeSpace(), 0);
    EXPECT_EQ(ring.write(data, 1), 0);
    char out[20];
    EXPECT_EQ(ring.read(out, 20), 16);
    EXPECT_EQ(ring.read(out, 1), 0);
}

TEST(CircularBuffer, NothingWithoutBlockOrSource)
{
    CCircularBuffer ring;
    char data[4] = {};
    EXPECT_EQ(ring.write(data, 4), 0);
    EXPECT_EQ(ring.read(data, 4), 0);
    ASSERT_TRUE(ring.allocate(8));
    EXPECT_EQ(ring.write(nullptr, 4), 0);
    EXPECT_EQ(ring.read(nullptr, 4), 0);
}

TEST(CircularBuffer, ClearEmptiesTheRing)
{
    CCircularBuffer ring;
    ASSERT_TRUE(ring.allocate(8));
    char data[6] = {1, 2, 3, 4, 5, 6};
    ring.write(data, 6);
    ring.clear();
    EXPECT_EQ(ring.count(), 0);
    EXPECT_EQ(ring.freeSpace(), 8);
    // Starts at the third byte, so a leftover 1 from before the clear would show in out[0].
    ring.write(data + 2, 4);
    char out[4];
    ASSERT_EQ(ring.read(out, 4), 4);
    EXPECT_EQ(out[0], 3);
}

} // namespace
