// Text conversion between 8-bit code pages and UTF-16. The ANSI code page
// (CP_ACP) is Windows-1252.
#pragma once

#include "wintypes.h"

#define CP_ACP 0u

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                               LPWSTR wideChar, int wideCharCount);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int wideCharCount,
                               LPSTR multiByte, int multiByteCount, LPCSTR defaultChar, BOOL* usedDefaultChar);

namespace plat::win32 {
// Makes the next n conversions (either direction) fail, as they do when
// the system runs out of memory. n = 0 clears it.
void failTextConversions(int n);
} // namespace plat::win32
