// The process heap.
#pragma once

#include "wintypes.h"

#define HEAP_ZERO_MEMORY 0x00000008u

HANDLE WINAPI GetProcessHeap();
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID memory);

namespace plat::win32 {
// Makes the next n HeapAlloc calls (after skipping `after` successful ones)
// fail, as the heap does when memory runs out. n = 0 clears it.
void failHeapAllocs(int n, int after = 0);
// Blocks currently allocated from the process heap.
int liveHeapBlocks();
} // namespace plat::win32
