// Text conversion between 8-bit code pages and UTF-16. The ANSI code page
// (CP_ACP) is Windows-1252.
#pragma once

#include "wintypes.h"

#define CP_ACP 0u

typedef DWORD LCID;
#define NORM_IGNORECASE 0x00000001u
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                               LPWSTR wideChar, int wideCharCount);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int wideCharCount,
                               LPSTR multiByte, int multiByteCount, LPCSTR defaultChar, BOOL* usedDefaultChar);

// Compares two strings (a count of -1: up to the NUL). With NORM_IGNORECASE
// letters compare without their case (ASCII and Latin-1, as the locale
// 0x409 folds them). 0 with ERROR_INVALID_PARAMETER on a null string.
int WINAPI CompareStringW(LCID locale, DWORD flags, LPCWSTR string1, int count1, LPCWSTR string2, int count2);

namespace plat::win32 {
// Makes the next n conversions (either direction) fail, as they do when
// the system runs out of memory. n = 0 clears it.
void failTextConversions(int n);
} // namespace plat::win32
