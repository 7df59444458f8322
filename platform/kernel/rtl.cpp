/*
 * Runtime helpers for memory comparison, counted strings and GUID text. Lengths in UNICODE_STRING
 * are bytes and exclude any NUL, so the code converts to characters wherever it indexes. Most
 * functions work in the caller's buffers; RtlStringFromGUID allocates one from pool, and
 * RtlFreeUnicodeString gives it back under the same tag.
 */
#include "kernel/standin.h"

// Returns how many leading bytes match, not an ordering: the blocks are equal when the result is
// Length. Comparing 1 2 3 with 1 2 4 gives 2.
SIZE_T RtlCompareMemory(const VOID* Source1, const VOID* Source2, SIZE_T Length)
{
    const auto* a = static_cast<const UCHAR*>(Source1);
    const auto* b = static_cast<const UCHAR*>(Source2);
    SIZE_T i = 0;
    while (i < Length && a[i] == b[i])
        ++i;
    return i;
}

// Points the string at the caller's text without copying, so that text must outlive the string.
VOID RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString)
{
    DestinationString->Buffer = const_cast<PWSTR>(SourceString);
    if (!SourceString) {
        DestinationString->Length = DestinationString->MaximumLength = 0;
        return;
    }
    size_t n = 0;
    while (SourceString[n])
        ++n;
    // Keeps both byte counts within a USHORT: 32766 characters are 65532 bytes, and 65534 with the
    // NUL.
    if (n > 32766)
        n = 32766;
    DestinationString->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    DestinationString->MaximumLength = static_cast<USHORT>((n + 1) * sizeof(WCHAR));
}

// Truncates silently to MaximumLength. Copying the 6 bytes of "abc" into a 4-byte buffer leaves
// "ab" with Length 4.
VOID RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString)
{
    if (!SourceString || !SourceString->Buffer) {
        DestinationString->Length = 0;
        return;
    }
    USHORT n = SourceString->Length;
    if (n > DestinationString->MaximumLength)
        n = DestinationString->MaximumLength;
    // memmove allows the two buffers to overlap.
    memmove(DestinationString->Buffer, SourceString->Buffer, n);
    DestinationString->Length = n;
    // The NUL is added only if there is room; otherwise the string is valid by its Length alone.
    if (n + sizeof(WCHAR) <= DestinationString->MaximumLength)
        DestinationString->Buffer[n / sizeof(WCHAR)] = 0;
}

// Covers ASCII and Latin-1, where upper case lies 32 below lower case. 0xF7 is the division sign
// and has no case, and 0xFF is left out because its capital lies outside Latin-1.
WCHAR RtlUpcaseUnicodeChar(WCHAR c)
{
    if (c >= u'a' && c <= u'z')
        return WCHAR(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return WCHAR(c - 32);
    return c;
}

// The first differing character decides, by its code value. If one string is a prefix of the
// other, the lengths decide: "ab" against "abc" gives -1.
LONG RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive)
{
    const size_t n1 = String1->Length / sizeof(WCHAR);
    const size_t n2 = String2->Length / sizeof(WCHAR);
    for (size_t i = 0; i < n1 && i < n2; ++i) {
        WCHAR a = String1->Buffer[i];
        WCHAR b = String2->Buffer[i];
        if (CaseInSensitive) {
            a = RtlUpcaseUnicodeChar(a);
            b = RtlUpcaseUnicodeChar(b);
        }
        if (a != b)
            return LONG(a) - LONG(b);
    }
    return LONG(n1) - LONG(n2);
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive)
{
    // Unequal lengths settle the answer without looking at the text.
    return String1->Length == String2->Length && RtlCompareUnicodeString(String1, String2, CaseInSensitive) == 0;
}

// The buffer must come from pool under kRtlStringTag. Clearing the fields afterwards means a
// repeated call frees nothing.
VOID RtlFreeUnicodeString(PUNICODE_STRING UnicodeString)
{
    if (UnicodeString->Buffer)
        ExFreePoolWithTag(UnicodeString->Buffer, plat::kernel::kRtlStringTag);
    UnicodeString->Buffer = nullptr;
    UnicodeString->Length = UnicodeString->MaximumLength = 0;
}

NTSTATUS RtlStringFromGUID(REFGUID Guid, PUNICODE_STRING GuidString)
{
    static const char kHex[] = "0123456789ABCDEF";
    // 39 characters: 32 hex digits, 4 hyphens, 2 braces and the NUL. Length below leaves out the
    // NUL.
    auto* buf = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, 39 * sizeof(WCHAR), plat::kernel::kRtlStringTag));
    if (!buf)
        return STATUS_NO_MEMORY;
    PWSTR p = buf;
    // Writes the highest digit first and keeps leading zeros: 0x1A with 4 digits becomes 001A.
    auto hex = [&p](ULONGLONG v, int digits) {
        for (int i = digits - 1; i >= 0; --i)
            *p++ = WCHAR(kHex[(v >> (4 * i)) & 0xF]);
    };
    *p++ = u'{';
    hex(Guid.Data1, 8);
    *p++ = u'-';
    hex(Guid.Data2, 4);
    *p++ = u'-';
    hex(Guid.Data3, 4);
    *p++ = u'-';
    hex(Guid.Data4[0], 2);
    hex(Guid.Data4[1], 2);
    *p++ = u'-';
    for (int i = 2; i < 8; ++i)
        hex(Guid.Data4[i], 2);
    *p++ = u'}';
    *p = 0;
    GuidString->Buffer = buf;
    GuidString->Length = 38 * sizeof(WCHAR);
    GuidString->MaximumLength = 39 * sizeof(WCHAR);
    return STATUS_SUCCESS;
}

NTSTATUS RtlGUIDFromString(PCUNICODE_STRING GuidString, GUID* Guid)
{
    if (!GuidString || !GuidString->Buffer || GuidString->Length != 38 * sizeof(WCHAR))
        return STATUS_INVALID_PARAMETER;
    PCWSTR s = GuidString->Buffer;
    // Fixed positions of the braces and hyphens. Checking them first lets the parser below step
    // over each hyphen without looking at it.
    if (s[0] != u'{' || s[37] != u'}' || s[9] != u'-' || s[14] != u'-' || s[19] != u'-' || s[24] != u'-')
        return STATUS_INVALID_PARAMETER;
    size_t pos = 1;
    bool ok = true;
    auto hex = [&](int digits) {
        ULONGLONG v = 0;
        for (int i = 0; i < digits; ++i) {
            WCHAR c = s[pos++];
            int d = c >= u'0' && c <= u'9' ? c - u'0'
                    : c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                             : -1;
            // A bad digit only clears ok and parsing goes on, so the single test at the end covers
            // all fields. The caller's GUID is not written unless the whole text is valid.
            if (d < 0)
                ok = false;
            v = v << 4 | ULONGLONG(d < 0 ? 0 : d);
        }
        return v;
    };
    GUID g;
    g.Data1 = ULONG(hex(8));
    ++pos;
    g.Data2 = USHORT(hex(4));
    ++pos;
    g.Data3 = USHORT(hex(4));
    ++pos;
    g.Data4[0] = UCHAR(hex(2));
    g.Data4[1] = UCHAR(hex(2));
    ++pos;
    for (int i = 2; i < 8; ++i)
        g.Data4[i] = UCHAR(hex(2));
    if (!ok)
        return STATUS_INVALID_PARAMETER;
    *Guid = g;
    return STATUS_SUCCESS;
}
