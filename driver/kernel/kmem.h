// Kernel memory services of the driver: tagged pool blocks that can only be
// freed through a checked free, a fixed-size block pool usable at
// DISPATCH_LEVEL, and a millisecond sleep.
#pragma once

#include <wdm.h>

#define WIREKRNW_POOL_TAG 0x67656E6D
#define TAGGED_BLOCK_MAGIC 0x3621D6AD

// The caller's bytes follow a header whose last 4 bytes hold the magic. On a
// 64-bit build the header is 16 bytes, so blocks stay aligned for pointers.
#define TAGGED_HEADER_SIZE (sizeof(PVOID) == 4 ? 4 : 16)

typedef struct _BlockPool {
    ULONG BlockSize;    // requested size rounded up to a multiple of the pointer size
    ULONG BlockCount;
    ULONG InUse;
    ULONG BitmapWords;  // (BlockCount + 31) / 32
    KSPIN_LOCK Lock;
    PVOID Storage;      // tagged block: bitmap words, then the blocks
    PUCHAR FirstBlock;
} BlockPool;

// Zeroed block from non-paged pool (NonPaged != 0) or paged pool; null when
// out of memory.
PVOID AllocTagged(ULONG NonPaged, SIZE_T Size);
// Frees the block *Pointer points to and sets *Pointer to null; a null
// pointer, or memory without the magic, is left alone. Always succeeds.
NTSTATUS FreeTagged(PVOID* Pointer);
template <class T>
NTSTATUS FreeTagged(T** Pointer)
{
    PVOID p = const_cast<void*>(static_cast<const void*>(*Pointer));
    NTSTATUS status = FreeTagged(&p);
    *Pointer = static_cast<T*>(p);
    return status;
}

// 0, or -1 when the storage could not be allocated.
LONG BlockPoolInit(BlockPool* Pool, ULONG BlockSize, ULONG BlockCount);
// The lowest free block, zeroed; null when all are in use or the pool has no
// storage.
PVOID BlockPoolGet(BlockPool* Pool);
VOID BlockPoolPut(BlockPool* Pool, PVOID Block);
VOID BlockPoolDestroy(BlockPool* Pool);

VOID SleepMs(ULONG Milliseconds);
