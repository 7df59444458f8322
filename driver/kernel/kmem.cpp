/*
 * Allocates zeroed pool memory behind a small header, and builds on it a pool of equal-sized
 * blocks. One allocation carries both the pool's bitmap and its blocks; a set bit means the block
 * is handed out. Get and put change the bitmap and the in-use count together under the pool's spin
 * lock. Init must come before either call, and destroy, which takes no lock, only after both have
 * finished.
 */
#include "kmem.h"

PVOID AllocTagged(ULONG NonPaged, SIZE_T Size)
{
    const SIZE_T total = Size + TAGGED_HEADER_SIZE;
    // A size close to the maximum wraps when the header is added, which would yield a block
    // smaller than requested.
    if (total < Size)
        return NULL;
    PUCHAR block = static_cast<PUCHAR>(
        ExAllocatePoolWithTag(NonPaged ? NonPagedPool : PagedPool, total, WIREKRNW_POOL_TAG));
    if (!block)
        return NULL;
    RtlZeroMemory(block, total);
    const ULONG magic = TAGGED_BLOCK_MAGIC;
    RtlCopyMemory(block + TAGGED_HEADER_SIZE - sizeof(ULONG), &magic, sizeof(ULONG));
    return block + TAGGED_HEADER_SIZE;
}

NTSTATUS FreeTagged(PVOID* Pointer)
{
    if (!Pointer || !*Pointer)
        return STATUS_SUCCESS;
    PUCHAR user = static_cast<PUCHAR>(*Pointer);
    ULONG magic;
    RtlCopyMemory(&magic, user - sizeof(ULONG), sizeof(ULONG));
    if (magic != TAGGED_BLOCK_MAGIC)
        return STATUS_SUCCESS;
    RtlZeroMemory(user - sizeof(ULONG), sizeof(ULONG));
    ExFreePoolWithTag(user - TAGGED_HEADER_SIZE, WIREKRNW_POOL_TAG);
    *Pointer = NULL;
    return STATUS_SUCCESS;
}

LONG BlockPoolInit(BlockPool* Pool, ULONG BlockSize, ULONG BlockCount)
{
    const ULONG align = sizeof(PVOID);
    // With 8-byte pointers, a request for 20 gives (20 + 7) & ~7 = 24.
    Pool->BlockSize = (BlockSize + align - 1) & ~(align - 1);
    Pool->BlockCount = BlockCount;
    Pool->BitmapWords = (BlockCount + 31) / 32;
    KeInitializeSpinLock(&Pool->Lock);
    // The bitmap area is padded so the first block is pointer-aligned.
    const SIZE_T bitmapBytes = ((SIZE_T)Pool->BitmapWords * 4 + align - 1) & ~(SIZE_T)(align - 1);
    // The allocation comes back zeroed, so every block starts out free. For 70 blocks the bitmap
    // takes 3 words, 12 bytes, padded to 16 on 64-bit.
    Pool->Storage = AllocTagged(1, (SIZE_T)Pool->BlockSize * BlockCount + bitmapBytes);
    if (!Pool->Storage) {
        Pool->FirstBlock = NULL;
        Pool->InUse = 0;
        return -1;
    }
    Pool->InUse = 0;
    Pool->FirstBlock = static_cast<PUCHAR>(Pool->Storage) + bitmapBytes;
    return 0;
}

PVOID BlockPoolGet(BlockPool* Pool)
{
    if (!Pool->Storage)
        return NULL;
    ULONG* bitmap = static_cast<ULONG*>(Pool->Storage);
    LONG index = -1;
    KIRQL irql;
    KeAcquireSpinLock(&Pool->Lock, &irql);
    if (Pool->InUse < Pool->BlockCount) {
        for (ULONG w = 0; w < Pool->BitmapWords; ++w) {
            if (bitmap[w] == 0xFFFFFFFFu)
                continue;
            // Inverting turns free blocks into set bits: a word of 0x17 gives bit 3.
            const ULONG bit = (ULONG)__builtin_ctz(~bitmap[w]);
            const ULONG i = w * 32 + bit;
            // The last word has bits for blocks that do not exist.
            if (i >= Pool->BlockCount)
                break;
            bitmap[w] |= 1u << bit;
            ++Pool->InUse;
            index = (LONG)i;
            break;
        }
    }
    KeReleaseSpinLock(&Pool->Lock, irql);
    if (index < 0)
        return NULL;
    PUCHAR block = Pool->FirstBlock + (SIZE_T)index * Pool->BlockSize;
    // Clearing needs no lock, as the bit set above already reserves the block for this caller.
    RtlZeroMemory(block, Pool->BlockSize);
    return block;
}

VOID BlockPoolPut(BlockPool* Pool, PVOID Block)
{
    if (!Pool->Storage || !Block)
        return;
    const SIZE_T offset = (SIZE_T)(static_cast<PUCHAR>(Block) - Pool->FirstBlock);
    const SIZE_T index = offset / Pool->BlockSize;
    if (static_cast<PUCHAR>(Block) < Pool->FirstBlock || index >= Pool->BlockCount)
        return;
    ULONG* bitmap = static_cast<ULONG*>(Pool->Storage);
    KIRQL irql;
    KeAcquireSpinLock(&Pool->Lock, &irql);
    const ULONG mask = 1u << (index % 32);
    // A block already marked free is not counted down twice, so InUse keeps matching the set bits.
    if (bitmap[index / 32] & mask) {
        bitmap[index / 32] &= ~mask;
        --Pool->InUse;
    }
    KeReleaseSpinLock(&Pool->Lock, irql);
}

VOID BlockPoolDestroy(BlockPool* Pool)
{
    FreeTagged(&Pool->Storage);
    Pool->FirstBlock = NULL;
    Pool->InUse = 0;
}

VOID SleepMs(ULONG Milliseconds)
{
    LARGE_INTEGER interval;
    // Negative means relative to now, in 100 ns units: 5 ms becomes -50000.
    interval.QuadPart = -(LONGLONG)Milliseconds * 10000;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}
