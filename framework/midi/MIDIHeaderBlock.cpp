/*
 * Allocates and frees a port's headers and their buffers as two separate heap blocks that live and
 * die together.
 */
#include "MIDIHeaderBlock.h"

bool allocateHeaderBlock(MIDIHDR** headers, char** block, int count, int bufferSize, DWORD initialLength)
{
    HANDLE heap = GetProcessHeap();
    *headers = static_cast<MIDIHDR*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(MIDIHDR) * SIZE_T(count)));
    *block = nullptr;
    if (!*headers)
        return false;
    *block = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, SIZE_T(bufferSize) * SIZE_T(count)));
    if (!*block) {
        HeapFree(heap, 0, *headers);
        *headers = nullptr;
        return false;
    }
    // With a bufferSize of 4096, header 2 points at byte 8192. The pieces are no allocations of
    // their own, so a single buffer cannot be freed.
    for (int i = 0; i < count; ++i) {
        (*headers)[i].lpData = *block + SIZE_T(i) * SIZE_T(bufferSize);
        (*headers)[i].dwBufferLength = initialLength;
    }
    return true;
}

void freeHeaderBlock(MIDIHDR** headers, char** block)
{
    HANDLE heap = GetProcessHeap();
    // Each pointer is tested by itself, so calling this again on a cleared pair does nothing.
    if (*block)
        HeapFree(heap, 0, *block);
    if (*headers)
        HeapFree(heap, 0, *headers);
    *block = nullptr;
    *headers = nullptr;
}
