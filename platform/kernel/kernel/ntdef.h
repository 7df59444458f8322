// Basic kernel types, sized as on Windows (LONG and ULONG are 32 bits,
// WCHAR is a UTF-16 unit).
#pragma once

#include <cstddef>
#include <cstdint>

#define IN
#define OUT
#define OPTIONAL
#define NTAPI
#define NTSYSAPI
#define FORCEINLINE inline
#define DECLSPEC_NORETURN [[noreturn]]

typedef void VOID;
typedef void* PVOID;
typedef char CHAR;
typedef char CCHAR;
typedef unsigned char UCHAR;
typedef UCHAR* PUCHAR;
typedef short SHORT;
typedef short CSHORT;
typedef unsigned short USHORT;
typedef USHORT* PUSHORT;
// Built on int32_t because a plain long is 64 bits on LP64 platforms, which would change structure
// layouts.
typedef int32_t LONG;
typedef LONG* PLONG;
typedef uint32_t ULONG;
typedef ULONG* PULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t LONG64;
typedef uint64_t ULONG64;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef ULONG_PTR* PULONG_PTR;
typedef ULONG_PTR SIZE_T;
typedef SIZE_T* PSIZE_T;
// A byte, not a bool: a wider value is cut to its low 8 bits, so storing 0x100 gives FALSE.
typedef UCHAR BOOLEAN;
typedef BOOLEAN* PBOOLEAN;
typedef char16_t WCHAR;
typedef WCHAR* PWCHAR;
typedef WCHAR* PWCH;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;
typedef const WCHAR* PCWCH;
typedef CHAR* PCHAR;
typedef CHAR* PSTR;
typedef const CHAR* PCSTR;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef ULONG ACCESS_MASK;
typedef ACCESS_MASK* PACCESS_MASK;
typedef LONG NTSTATUS;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL nullptr
#endif

// On a little-endian machine the halves overlay QuadPart: -10000 reads as LowPart 0xFFFFD8F0 and
// HighPart -1.
typedef union _LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        ULONG LowPart;
        ULONG HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// Embedded in the structure it links; CONTAINING_RECORD turns a link back into its owner.
typedef struct _LIST_ENTRY {
    struct _LIST_ENTRY* Flink;
    struct _LIST_ENTRY* Blink;
} LIST_ENTRY, *PLIST_ENTRY;

#ifndef GUID_DEFINED
#define GUID_DEFINED
typedef struct _GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
} GUID;

inline bool IsEqualGUID(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#endif
typedef GUID* LPGUID;
typedef const GUID* LPCGUID;
#ifndef REFGUID
#define REFGUID const GUID&
#endif

// Both sizes count bytes, not characters: RTL_CONSTANT_STRING(u"MIDI") has Length 8 and
// MaximumLength 10. Code must stop at Length, as a terminator need not follow.
typedef struct _UNICODE_STRING {
    USHORT Length;         // bytes, without a terminating NUL
    USHORT MaximumLength;  // bytes
    PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING* PCUNICODE_STRING;

// Tests the sign bit, so 0xC0000001 fails, while STATUS_TIMEOUT (0x102) passes and a timed wait
// must check for it separately.
#define NT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)

// Works on real arrays only; a pointer compiles too but gives a meaningless count.
#define RTL_NUMBER_OF(a) (sizeof(a) / sizeof((a)[0]))
#define ARRAYSIZE(a) RTL_NUMBER_OF(a)
#define FIELD_OFFSET(type, field) offsetof(type, field)
// The cast to PUCHAR makes the subtraction count bytes: a field at offset 16 with address 0x1010
// gives a record at 0x1000.
#define CONTAINING_RECORD(address, type, field) \
    ((type*)((PUCHAR)(address) - (ULONG_PTR)offsetof(type, field)))
#define UNREFERENCED_PARAMETER(P) ((void)(P))

// A UNICODE_STRING over a string literal.
#define RTL_CONSTANT_STRING(s) \
    UNICODE_STRING { (USHORT)(sizeof(s) - sizeof((s)[0])), (USHORT)sizeof(s), (PWSTR)(s) }
