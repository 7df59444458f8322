/*
 * Serves the kernel pool routines from malloc, with a header before each block that records its
 * tag, size and pool type. An allocation checks the IRQL, then whether a test wants it to fail,
 * and only then takes memory and counts it. Freeing steps back to the header, checks it and undoes
 * the count. One mutex guards the per-tag counters and the failure settings, which the test hooks
 * at the end read and set; it is not held during a block's malloc or free.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "kernel/standin.h"

namespace {

// Every block starts with this 16-byte header, so the caller's address stays
// 16-byte aligned.
struct BlockHeader {
    ULONG magic;
    ULONG tag;
    ULONG size;
    ULONG poolType;
};
static_assert(sizeof(BlockHeader) == 16);

constexpr ULONG kLive = 0x4C6F6F50;   // 'PooL'
constexpr ULONG kFreed = 0x65657246;  // 'Free'

struct Usage {
    long blocks = 0;
    SIZE_T bytes = 0;
};

struct Pool {
    std::mutex m;
    // Entries stay after their counts return to zero, which is why poolBlocksByTag skips empty
    // ones.
    std::unordered_map<ULONG, Usage> usage;
    int failCount = 0;
    int failAfter = 0;
    ULONG failTag = 0;
};

Pool& pool()
{
    static Pool* p = new Pool;
    return *p;
}

// Decides, under the pool lock, whether this allocation is one a test made fail.
bool injectedFailure(Pool& p, ULONG tag)
{
    // An allocation with another tag uses up neither counter.
    if (p.failCount == 0 || (p.failTag != 0 && p.failTag != tag))
        return false;
    // After failPoolAllocations(2, 3), three matching allocations pass, the next two fail and
    // later ones pass again. A negative count is not decremented, so failures go on until cleared.
    if (p.failAfter > 0) {
        --p.failAfter;
        return false;
    }
    if (p.failCount > 0)
        --p.failCount;
    return true;
}

} // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag)
{
    // The low bit of the pool type marks paged memory, which may not be touched above APC_LEVEL.
    const bool paged = (PoolType & 1) != 0;
    if (paged && KeGetCurrentIrql() > APC_LEVEL)
        KeBugCheckEx(BAD_POOL_CALLER, 0x9, KeGetCurrentIrql(), PoolType, NumberOfBytes);
    // Keeps the size within the header's ULONG field. A request refused here does not use up an
    // injected failure.
    if (NumberOfBytes > 0xFFFFFFF0u)
        return nullptr;
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> g(p.m);
        if (injectedFailure(p, Tag))
            return nullptr;
    }
    // A request for zero bytes still gets one byte after the header, so the returned address lies
    // inside the allocation. Its recorded size remains 0.
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (NumberOfBytes ? NumberOfBytes : 1)));
    if (!h)
        return nullptr;
    h->magic = kLive;
    h->tag = Tag;
    h->size = static_cast<ULONG>(NumberOfBytes);
    h->poolType = PoolType;
    // Pool memory is not zeroed: fill it so code that relies on zeros shows.
    std::memset(h + 1, 0xA5, NumberOfBytes);
    std::lock_guard<std::mutex> g(p.m);
    Usage& u = p.usage[Tag];
    ++u.blocks;
    u.bytes += NumberOfBytes;
    return h + 1;
}

PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes)
{
    return ExAllocatePoolWithTag(PoolType, NumberOfBytes, 0x656E6F4E);  // 'None'
}

// KeBugCheckEx does not return: a handler throws or the process aborts. All checks come before the
// counters change, so a block refused for a wrong tag stays live and counted.
static void freeBlock(PVOID P, bool checkTag, ULONG Tag)
{
    if (!P)
        KeBugCheckEx(BAD_POOL_CALLER, 0x46, 0, 0, 0);
    auto* h = static_cast<BlockHeader*>(P) - 1;
    if (h->magic != kLive)
        KeBugCheckEx(BAD_POOL_CALLER, h->magic == kFreed ? 0x7 : 0x46, reinterpret_cast<ULONG_PTR>(P), 0, 0);
    if (checkTag && h->tag != Tag)
        KeBugCheckEx(BAD_POOL_CALLER, 0xA, reinterpret_cast<ULONG_PTR>(P), Tag, h->tag);
    if ((h->poolType & 1) != 0 && KeGetCurrentIrql() > APC_LEVEL)
        KeBugCheckEx(BAD_POOL_CALLER, 0x9, KeGetCurrentIrql(), h->poolType, reinterpret_cast<ULONG_PTR>(P));
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> g(p.m);
        // Uses the header's tag, not the argument, because ExFreePool has no tag to pass.
        Usage& u = p.usage[h->tag];
        --u.blocks;
        u.bytes -= h->size;
    }
    h->magic = kFreed;
    std::free(h);
}

VOID ExFreePoolWithTag(PVOID P, ULONG Tag) { freeBlock(P, true, Tag); }

VOID ExFreePool(PVOID P) { freeBlock(P, false, 0); }

namespace plat::kernel {

long poolBlocks(ULONG tag)
{
    Pool& p = pool();
    std::lock_guard<std::mutex> g(p.m);
    auto it = p.usage.find(tag);
    return it == p.usage.end() ? 0 : it->second.blocks;
}

long poolBlocks()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> g(p.m);
    long n = 0;
    for (auto& [tag, u] : p.usage)
        n += u.blocks;
    return n;
}

SIZE_T poolBytes(ULONG tag)
{
    Pool& p = pool();
    std::lock_guard<std::mutex> g(p.m);
    auto it = p.usage.find(tag);
    return it == p.usage.end() ? 0 : it->second.bytes;
}

std::map<ULONG, long> poolBlocksByTag()
{
    Pool& p = pool();
    std::lock_guard<std::mutex> g(p.m);
    std::map<ULONG, long> r;
    for (auto& [tag, u] : p.usage)
        if (u.blocks)
            r[tag] = u.blocks;
    return r;
}

void failPoolAllocations(int count, int after, ULONG tag)
{
    Pool& p = pool();
    std::lock_guard<std::mutex> g(p.m);
    p.failCount = count;
    p.failAfter = after;
    p.failTag = tag;
}

// The default arguments also reset the delay and the tag filter to 0.
void clearPoolFailures() { failPoolAllocations(0); }

} // namespace plat::kernel
