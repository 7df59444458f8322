// The headers of a port and their buffers, cut from one block of the process
// heap: both directions keep theirs this way.
#pragma once

#include <mmsystem.h>

// Allocates count zero-filled headers and one block of count * bufferSize
// bytes, points each header at its own piece and gives it initialLength.
// On failure nothing stays allocated and both pointers are null.
bool allocateHeaderBlock(MIDIHDR** headers, char** block, int count, int bufferSize, DWORD initialLength);
// Frees what allocateHeaderBlock gave and clears both pointers.
void freeHeaderBlock(MIDIHDR** headers, char** block);
