/*
 * Checks the driver's memory helpers and its sleep function. Tagged blocks carry a magic value in
 * front of them, by which FreeTagged tells its own blocks from foreign memory; a block pool cuts
 * one allocation into equal blocks and tracks them in a bitmap. The tests compare the number of
 * pool blocks under the driver's tag before and after, so a block not given back shows up. SleepMs
 * runs against a clock the test moves by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <clock/clock.h>
#include <kernel/standin.h>

#include "kmem.h"

namespace {

// Reads the four bytes directly in front of the block, so p must have at least four readable bytes
// before it.
ULONG magicBefore(PVOID p)
{
    ULONG m;
    memcpy(&m, static_cast<PUCHAR>(p) - 4, 4);
    return m;
}

TEST(TaggedAllocation, BlockIsZeroedCarriesTheMagicAndIsFreedOnce)
{
    const long before = plat::kernel::poolBlocks(WIREKRNW_POOL_TAG);
    auto* p = static_cast<PUCHAR>(AllocTagged(1, 40));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % sizeof(PVOID), 0u);
    EXPECT_EQ(magicBefore(p), TAGGED_BLOCK_MAGIC);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(plat::kernel::poolBlocks(WIREKRNW_POOL_TAG), before + 1);

    // FreeTagged takes the address of the pointer and sets it to null on success, which is what
    // turns the second call below into a harmless one.
    EXPECT_EQ(FreeTagged(&p), STATUS_SUCCESS);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(plat::kernel::poolBlocks(WIREKRNW_POOL_TAG), before);
    EXPECT_EQ(FreeTagged(&p), STATUS_SUCCESS);  // second free: nothing to do
    EXPECT_EQ(plat::kernel::poolBlocks(WIREKRNW_POOL_TAG), before);
}

TEST(TaggedAllocation, NullAndForeignMemoryAreLeftAlone)
{
    PVOID none = nullptr;
    EXPECT_EQ(FreeTagged(&none), STATUS_SUCCESS);
    EXPECT_EQ(none, nullptr);

    // The pointer lies in the middle of the array, so the bytes in front of it can be read and are
    // zero, which is not the magic.
    alignas(16) UCHAR buffer[32] = {};
    PVOID foreign = buffer + 16;
    EXPECT_EQ(FreeTagged(&foreign), STATUS_SUCCESS);
    EXPECT_EQ(foreign, buffer + 16);  // not ours: the pointer keeps its value
}

TEST(TaggedAllocation, OutOfMemoryGivesNull)
{
    // Just one allocation fails: the first AllocTagged uses the failure up and the second
    // succeeds.
    plat::kernel::failPoolAllocations(1, 0, WIREKRNW_POOL_TAG);
    EXPECT_EQ(AllocTagged(1, 8), nullptr);
    PVOID p = AllocTagged(1, 8);
    EXPECT_NE(p, nullptr);
    FreeTagged(&p);
}

class BlockPoolTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The pool must be destroyed before the count is compared, as its storage is itself a
        // block under this tag.
        BlockPoolDestroy(&pool);
        plat::kernel::clearPoolFailures();
        EXPECT_EQ(plat::kernel::poolBlocks(WIREKRNW_POOL_TAG), baseline);
    }
    // Read when the fixture is constructed, before a test can allocate the pool.
    long baseline = plat::kernel::poolBlocks(WIREKRNW_POOL_TAG);
    BlockPool pool{};
};

TEST_F(BlockPoolTest, HandsOutBlocksInOrderAndReusesTheLowestFree)
{
    ASSERT_EQ(BlockPoolInit(&pool, 112, 128), 0);
    std::vector<PUCHAR> blocks;
    for (int i = 0; i < 128; ++i) {
        auto* b = static_cast<PUCHAR>(BlockPoolGet(&pool));
        ASSERT_NE(b, nullptr) << i;
        // 112 is a multiple of 4 and of the pointer size, so blocks lie exactly 112 bytes apart:
        // block 5 starts at offset 560.
        EXPECT_EQ(b, pool.FirstBlock + size_t(i) * 112) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % sizeof(PVOID), 0u);
        // Leaves a pattern behind, so that the zero check on the reused block means something.
        memset(b, 0xEE, 112);
        blocks.push_back(b);
    }
    EXPECT_EQ(pool.InUse, 128u);
    EXPECT_EQ(BlockPoolGet(&pool), nullptr);

    BlockPoolPut(&pool, blocks[5]);
    EXPECT_EQ(pool.InUse, 127u);
    auto* again = static_cast<PUCHAR>(BlockPoolGet(&pool));
    EXPECT_EQ(again, blocks[5]);
    for (int i = 0; i < 112; ++i)
        ASSERT_EQ(again[i], 0);  // handed out zeroed
}

TEST_F(BlockPoolTest, CountNotAMultipleOf32NeverGoesPastTheCount)
{
    // 40 blocks need two 32-bit words, and the second has 24 bits with no block behind them that
    // must not be handed out. The odd size of 10 is brought to a multiple of 4, so the index below
    // is worked out from pool.BlockSize.
    ASSERT_EQ(BlockPoolInit(&pool, 10, 40), 0);
    EXPECT_EQ(pool.BitmapWords, 2u);
    EXPECT_EQ(pool.BlockSize % 4, 0u);
    for (int i = 0; i < 40; ++i) {
        auto* b = static_cast<PUCHAR>(BlockPoolGet(&pool));
        ASSERT_NE(b, nullptr);
        EXPECT_LT(size_t(b - pool.FirstBlock) / pool.BlockSize, 40u);
    }
    EXPECT_EQ(BlockPoolGet(&pool), nullptr);
}

TEST_F(BlockPoolTest, PoolWithoutStorageGivesNothingAndIgnoresPuts)
{
    plat::kernel::failPoolAllocations(1, 0, WIREKRNW_POOL_TAG);
    EXPECT_EQ(BlockPoolInit(&pool, 112, 128), -1);
    EXPECT_EQ(pool.Storage, nullptr);
    EXPECT_EQ(BlockPoolGet(&pool), nullptr);
    UCHAR dummy[112];
    // A put into a pool without storage must leave InUse at 0 and not count below it.
    BlockPoolPut(&pool, dummy);
    EXPECT_EQ(pool.InUse, 0u);
}

TEST_F(BlockPoolTest, GetAndPutFromSeveralThreadsAtDispatchLevel)
{
    ASSERT_EQ(BlockPoolInit(&pool, 112, 128), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 2000; ++i) {
                KIRQL old;
                // Each thread holds at most one block, so no more than 4 of the 128 are out at
                // once.
                KeRaiseIrql(DISPATCH_LEVEL, &old);
                PVOID b = BlockPoolGet(&pool);
                if (b)
                    BlockPoolPut(&pool, b);
                KeLowerIrql(old);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(pool.InUse, 0u);
}

TEST(SleepMs, WaitsOnTheKernelClock)
{
    plat::ScopedManualClock clk(0);
    std::atomic<bool> done{false};
    std::thread t([&] {
        SleepMs(500);
        done = true;
    });
    // The sleeper has to be waiting before the clock moves; otherwise its 500 ms would start at a
    // later time and the last step would not wake it.
    while (clk->waiters() == 0)
        std::this_thread::yield();
    clk->advanceMs(499);
    // A short real pause, which gives the thread time to wake if it wrongly did so at 499 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_FALSE(done);
    clk->advanceMs(1);
    t.join();
    EXPECT_TRUE(done);
}

} // namespace
