#include <gtest/gtest.h>

#include "bugcheck.h"

namespace {

constexpr ULONG kTagA = 0x41414141;
constexpr ULONG kTagB = 0x42424242;

TEST(Pool, LiveBlocksAndBytesAreCountedPerTag)
{
    const long all = plat::kernel::poolBlocks();
    PVOID a1 = ExAllocatePoolWithTag(NonPagedPool, 10, kTagA);
    PVOID a2 = ExAllocatePoolWithTag(PagedPool, 30, kTagA);
    PVOID b = ExAllocatePoolWithTag(NonPagedPoolNx, 5, kTagB);
    ASSERT_TRUE(a1 && a2 && b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a1) % 16, 0u);
    EXPECT_EQ(plat::kernel::poolBlocks(kTagA), 2);
    // The requested sizes are summed, 10 + 30, without rounding.
    EXPECT_EQ(plat::kernel::poolBytes(kTagA), 40u);
    EXPECT_EQ(plat::kernel::poolBlocks(kTagB), 1);
    EXPECT_EQ(plat::kernel::poolBlocks(), all + 3);
    EXPECT_EQ(plat::kernel::poolBlocksByTag()[kTagA], 2);
    ExFreePoolWithTag(a1, kTagA);
    ExFreePool(a2);
    ExFreePoolWithTag(b, kTagB);
    EXPECT_EQ(plat::kernel::poolBlocks(kTagA), 0);
    EXPECT_EQ(plat::kernel::poolBytes(kTagA), 0u);
    // A tag with no live blocks drops out of the map and does not stay with a count of 0.
    EXPECT_EQ(plat::kernel::poolBlocksByTag().count(kTagA), 0u);
    EXPECT_EQ(plat::kernel::poolBlocks(), all);
}

TEST(Pool, InjectedFailuresCountSkipAndFilterByTag)
{
    // Fail 2 after skipping 1, for kTagA alone: of the four kTagA allocations the first succeeds,
    // the next two return null and the fourth succeeds.
    plat::kernel::failPoolAllocations(2, 1, kTagA);
    PVOID b = ExAllocatePoolWithTag(NonPagedPool, 8, kTagB);  // other tag: not counted
    PVOID first = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);  // skipped
    EXPECT_NE(b, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTagA), nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTagA), nullptr);
    PVOID after = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    EXPECT_NE(after, nullptr);

    // With -1 and no tag the failures hit both tags and do not run out, so they must be cleared.
    plat::kernel::failPoolAllocations(-1);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTagB), nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTagA), nullptr);
    plat::kernel::clearPoolFailures();
    PVOID again = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    EXPECT_NE(again, nullptr);
    for (PVOID p : {first, after, again})
        ExFreePoolWithTag(p, kTagA);
    ExFreePoolWithTag(b, kTagB);
    EXPECT_EQ(plat::kernel::poolBlocks(kTagA), 0);
}

TEST(Pool, MisuseIsABugCheck)
{
    PVOID p = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    EXPECT_BUGCHECK(ExFreePoolWithTag(p, kTagB), BAD_POOL_CALLER);
    EXPECT_EQ(plat::kernel::poolBlocks(kTagA), 1);  // still there
    ExFreePoolWithTag(p, kTagA);
    EXPECT_BUGCHECK(ExFreePool(nullptr), BAD_POOL_CALLER);

    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_BUGCHECK(ExAllocatePoolWithTag(PagedPool, 8, kTagA), BAD_POOL_CALLER);
    // EXPECT_BUGCHECK lowered the IRQL to PASSIVE_LEVEL on its way out, so it is raised again, and
    // old again holds PASSIVE_LEVEL.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    PVOID np = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);  // non-paged is fine at DISPATCH_LEVEL
    EXPECT_NE(np, nullptr);
    ExFreePoolWithTag(np, kTagA);
    KeLowerIrql(old);
}

} // namespace
