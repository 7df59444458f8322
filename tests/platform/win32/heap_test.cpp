/*
 * Checks the heap calls: zero filling, frees that must be refused, and allocation failures
 * injected on request. Both the live block count and the pending failures belong to the process,
 * so tests compare the count with a starting value and clear the failures when they finish.
 */
#include <windows.h>

#include <gtest/gtest.h>

namespace {
// Clears pending failures on scope exit, also when an ASSERT returns early. Otherwise they would
// hit the allocations of a later test.
struct HeapFaultReset {
    ~HeapFaultReset() { plat::win32::failHeapAllocs(0); }
};
} // namespace

TEST(Win32Heap, ZeroedBlocksAndLiveCount)
{
    const int before = plat::win32::liveHeapBlocks();
    auto* p = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 4096));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(p[i], 0) << i;
    // A zero-byte request still yields a block of its own, which counts as live and must be freed.
    void* empty = HeapAlloc(GetProcessHeap(), 0, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(plat::win32::liveHeapBlocks(), before + 2);

    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, p));
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, empty));
    // Freeing null succeeds and leaves the count alone.
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, nullptr));
    EXPECT_EQ(plat::win32::liveHeapBlocks(), before);
}

TEST(Win32Heap, ForeignOrFreedBlocksAreRefused)
{
    void* p = HeapAlloc(GetProcessHeap(), 0, 16);
    ASSERT_TRUE(HeapFree(GetProcessHeap(), 0, p));
    // Cleared first, so that the code read below can only come from the refused free.
    SetLastError(0);
    EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, p));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    int local = 0;
    EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, &local));
    EXPECT_EQ(HeapAlloc(nullptr, 0, 16), nullptr);
}

TEST(Win32Heap, InjectedFailuresHitTheChosenAllocations)
{
    HeapFaultReset reset;
    // The first argument is the position of the first failure, counted from 1, and the second how
    // many more follow it. Another allocation before d would shift the pattern.
    plat::win32::failHeapAllocs(2, 1); // the 2nd and 3rd allocations fail
    void* a = HeapAlloc(GetProcessHeap(), 0, 8);
    SetLastError(0);
    void* b = HeapAlloc(GetProcessHeap(), 0, 8);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    void* c = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 8);
    void* d = HeapAlloc(GetProcessHeap(), 0, 8);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    HeapFree(GetProcessHeap(), 0, a);
    HeapFree(GetProcessHeap(), 0, d);

    plat::win32::failHeapAllocs(5);
    // Without this, the fifth allocation from here would fail.
    plat::win32::failHeapAllocs(0); // cleared
    void* e = HeapAlloc(GetProcessHeap(), 0, 8);
    EXPECT_NE(e, nullptr);
    HeapFree(GetProcessHeap(), 0, e);
}
