// Safe string functions for kernel code (UTF-16). Formats follow the
// Windows rules: in the W functions %s and %ls are UTF-16 strings, %S and %hs
// narrow ones, %wZ a PUNICODE_STRING; %d, %u, %x take 32 bits even with 'l',
// 'll' and 'I64' take 64 bits. Flags '-' and '0', width and precision
// (also '*') are understood.
#pragma once

#include <cstdarg>

#include "kernel/ntdef.h"
#include "kernel/ntstatus.h"

#define NTSTRSAFE_MAX_CCH 2147483647

// The result is always NUL-terminated; text that does not fit is cut and
// STATUS_BUFFER_OVERFLOW returned.
NTSTATUS RtlStringCchPrintfW(PWSTR pszDest, size_t cchDest, PCWSTR pszFormat, ...);
NTSTATUS RtlStringCbPrintfW(PWSTR pszDest, size_t cbDest, PCWSTR pszFormat, ...);
NTSTATUS RtlStringCchVPrintfW(PWSTR pszDest, size_t cchDest, PCWSTR pszFormat, va_list argList);
NTSTATUS RtlStringCchCopyW(PWSTR pszDest, size_t cchDest, PCWSTR pszSrc);
NTSTATUS RtlStringCbCopyW(PWSTR pszDest, size_t cbDest, PCWSTR pszSrc);
// STATUS_INVALID_PARAMETER when no NUL is found within cchMax characters.
NTSTATUS RtlStringCchLengthW(PCWSTR psz, size_t cchMax, size_t* pcchLength);
NTSTATUS RtlStringCbLengthW(PCWSTR psz, size_t cbMax, size_t* pcbLength);
